import { Router } from 'express';
import {
  VISIBILITIES,
  type PrivacyAnswer,
  type PrivacyRequest,
  type PrivacySettings,
  type ProfileAnswer,
  type SearchAnswer,
} from '@velmora/contract';
import type { ServiceContext } from '../context';
import { ErrorText, FieldError, HttpError } from '../http/errors';
import { currentUser, jsonBody, refuseForgedSender, requireUser } from '../http/middleware';
import { z } from 'zod';
import { body, oneOfField, optionalBooleanField, parse } from '../http/schemas';
import { pathId, queryText } from '../http/validate';
import { parsePrivacy } from '../repositories/users';

export const SEARCH_MIN = 3;
export const SEARCH_MAX = 100;
export const SEARCH_LIMIT = 20;

const PRIVACY_MEMBERS = new Set(['lastSeenVisibility', 'onlineVisibility', 'readReceiptsEnabled']);

const privacyBody = body({
  lastSeenVisibility: oneOfField('lastSeenVisibility', VISIBILITIES).optional(),
  onlineVisibility: oneOfField('onlineVisibility', VISIBILITIES).optional(),
  readReceiptsEnabled: optionalBooleanField('readReceiptsEnabled'),
}) satisfies z.ZodType<PrivacyRequest>;

export function profileRoutes(ctx: ServiceContext): Router {
  const router = Router();
  const { users, relationships, devices } = ctx.repositories;
  const auth = requireUser(ctx);

  // Registered before "/api/users/:id" so that "search" is never taken for an id.
  router.get('/api/users/search', auth, (req, res) => {
    const me = currentUser(res);
    const q = queryText(req.query, 'q', SEARCH_MAX).trim();
    if (q.length < SEARCH_MIN) throw new HttpError(400, FieldError.tooShort('q', SEARCH_MIN));
    const answer: SearchAnswer = {
      success: true,
      users: users.search(me.id, q, SEARCH_LIMIT).map((row) => ({
        _id: row.id,
        id: row.id,
        name: row.name,
        profileImage: row.profile_image,
        picture: row.picture,
        isBlocked: relationships.hasBlocked(me.id, row.id),
      })),
    };
    res.json(answer);
  });

  router.get('/api/users/:id', auth, (req, res) => {
    const me = currentUser(res);
    const row = users.findById(pathId(req.params.id, 'id'));
    if (!row) throw new HttpError(404, ErrorText.userNotFound);
    const self = row.id === me.id;
    const relationshipStatus = self ? 'none' : relationships.statusOf(me.id, row.id);
    const answer: ProfileAnswer = {
      success: true,
      profile: {
        id: row.id,
        _id: row.id,
        name: row.name,
        profileImage: row.profile_image,
        picture: row.picture,
        interests: [],
        relationshipStatus,
        lastSeen: ctx.privacy.lastSeenFor(me.id, row),
        isOnline: ctx.realtime.visiblyOnline(me.id, row.id),
      },
      user: {
        _id: row.id,
        id: row.id,
        name: row.name,
        profileImage: row.profile_image,
        picture: row.picture,
        // Nobody encrypts for a user they cannot message.
        devices: relationshipStatus === 'blocked' ? [] : devices.list(row.id),
      },
    };
    // E-mail addresses are shown to friends only.
    if (self || relationshipStatus === 'friend') answer.profile.email = row.email;
    res.json(answer);
  });

  router.get('/api/user/privacy', auth, (_req, res) => {
    const answer: PrivacyAnswer = { success: true, privacy: parsePrivacy(currentUser(res).privacy) };
    res.json(answer);
  });

  router.patch('/api/user/privacy', auth, jsonBody, refuseForgedSender, (req, res) => {
    const me = currentUser(res);
    const raw: unknown = req.body;
    if (typeof raw === 'object' && raw !== null && !Array.isArray(raw)) {
      for (const name of Object.keys(raw)) {
        if (name === 'from' || name === 'senderId') continue;
        if (!PRIVACY_MEMBERS.has(name)) throw new HttpError(400, FieldError.unknownMember(name));
      }
    }
    const given = parse(privacyBody, raw);
    const change: Partial<PrivacySettings> = {};
    if (given.lastSeenVisibility !== undefined) change.lastSeenVisibility = given.lastSeenVisibility;
    if (given.onlineVisibility !== undefined) change.onlineVisibility = given.onlineVisibility;
    if (given.readReceiptsEnabled !== undefined) change.readReceiptsEnabled = given.readReceiptsEnabled;
    if (Object.keys(change).length === 0) throw new HttpError(400, ErrorText.privacyEmpty);
    const privacy = { ...parsePrivacy(me.privacy), ...change };
    users.setPrivacy(me.id, privacy);
    if (change.onlineVisibility !== undefined) ctx.realtime.presenceRulesChanged(me.id);
    const answer: PrivacyAnswer = { success: true, privacy };
    res.json(answer);
  });

  return router;
}
