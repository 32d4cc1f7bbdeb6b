// Group lists, creation, the group record, joining and leaving, settings, invitations, moderation.
import { Router, type Response } from 'express';
import { z } from 'zod';
import {
  GROUP_LIMITS,
  type GroupSearchAnswer,
  type CreateGroupRequest,
  type CreateInvitationRequest,
  type DeleteInvitationRequest,
  type GroupDetailAnswer,
  type GroupOkAnswer,
  type GroupsAnswer,
  type InvitationAnswer,
  type InvitationLookupAnswer,
  type InvitationsAnswer,
  type ModerationRequest,
  type MuteAnswer,
  type MuteRequest,
  type UpdateGroupRequest,
} from '@velmora/contract';
import type { ServiceContext } from '../context';
import { ErrorText, HttpError } from '../http/errors';
import { currentUser, jsonBody, mediaJsonBody, refuseForgedSender, requireUser } from '../http/middleware';
import { body, displayNameField, idField, optionalBooleanField, optionalTextField, parse } from '../http/schemas';
import { spend } from '../http/rate-limit';
import { own, queryInteger, queryText } from '../http/validate';
import { decodeBase64, IMAGE_TYPES } from '../media/upload-store';
import type { InvitationRow } from '../repositories/groups';
import { announceGroupUpdated, membershipChanged } from './delivery';
import { acting, asMember, targetBelow, withFlag } from './guards';
import { groupWriteLimits } from './limits';
import { groupRecord, groupSummary, invitationAnswer } from './serialize';
import { GroupText } from './texts';

export const GROUP_IMAGE_KIND = 'group-image';
const IMAGE_BYTES = 5 * 1024 * 1024;
const INVITATION_DAYS = 7;
const CODE = /^[A-Za-z0-9]{1,64}$/;

const createGroupBody = body({
  groupName: displayNameField('groupName', { max: 100 }),
  groupDescription: optionalTextField('groupDescription', { max: 500 }).transform((value) => value ?? undefined),
  isOpen: optionalBooleanField('isOpen'),
}) satisfies z.ZodType<CreateGroupRequest>;

const updateGroupBody = body({
  groupName: displayNameField('groupName', { max: 100 }).optional(),
  groupDescription: z.string().trim().max(500).optional(),
  isOpen: optionalBooleanField('isOpen'),
  groupImage: z
    .string()
    .max(8 * 1024 * 1024)
    .nullable()
    .optional(),
}) satisfies z.ZodType<UpdateGroupRequest>;

const invitationBody = body({
  usageLimit: z.number().int().min(1).max(10_000).optional(),
  expiresInSeconds: z
    .number()
    .int()
    .min(0)
    .max(30 * 86_400)
    .optional(),
}) satisfies z.ZodType<CreateInvitationRequest>;

const deleteInvitationBody = body({
  invitationId: idField('invitationId'),
}) satisfies z.ZodType<DeleteInvitationRequest>;
const moderationBody = body({ targetUserId: idField('targetUserId') }) satisfies z.ZodType<ModerationRequest>;
const muteBody = body({
  targetUserId: idField('targetUserId'),
  duration: z
    .number()
    .int()
    .min(1)
    .max(30 * 86_400),
}) satisfies z.ZodType<MuteRequest>;

/** The record answered after a change, as the actor now sees it. */
function detail(ctx: ServiceContext, groupId: string, userId: string): GroupDetailAnswer {
  const view = ctx.groupAccess.view(groupId)!;
  return {
    success: true,
    group: groupRecord(view, ctx.repositories.groups.members(groupId), ctx.groupAccess.member(groupId, userId)),
  };
}

/** Why a code cannot be used now, or null when it can. */
function refusal(invitation: InvitationRow, now: string): 'expired' | 'used-up' | null {
  if (invitation.expires_at !== null && invitation.expires_at <= now) return 'expired';
  if (invitation.usage_limit !== null && invitation.usage_count >= invitation.usage_limit) return 'used-up';
  return null;
}

const REFUSAL_TEXTS = {
  expired: GroupText.invitationExpired.tr,
  'used-up': GroupText.invitationUsedUp.tr,
  banned: GroupText.banned.tr,
} as const;

function findInvitation(ctx: ServiceContext, rawCode: unknown): InvitationRow {
  const code = typeof rawCode === 'string' ? rawCode : '';
  const invitation = CODE.test(code) ? ctx.repositories.groups.invitationByCode(code) : undefined;
  if (!invitation || !ctx.repositories.groups.find(invitation.group_id))
    throw new HttpError(404, GroupText.invalidInvitation);
  return invitation;
}

/** A group image from a data URL: a known image type whose bytes match it, at most 5 MB. */
function decodeGroupImage(dataUrl: string): { bytes: Buffer; extension: string } {
  const match = /^data:([a-z/+.-]+);base64,(.*)$/s.exec(dataUrl);
  const type = match ? IMAGE_TYPES.get(match[1]) : undefined;
  if (!match || !type) throw new HttpError(400, GroupText.invalidImage);
  const bytes = decodeBase64(match[2]);
  if (bytes.length > IMAGE_BYTES) throw new HttpError(413, GroupText.invalidImage);
  const matches = type.magic.length <= bytes.length && type.magic.every((b, i) => b === null || bytes[i] === b);
  if (!matches) throw new HttpError(400, GroupText.invalidImage);
  return { bytes, extension: type.extension };
}

export function membershipRoutes(ctx: ServiceContext, router: Router): void {
  const auth = requireUser(ctx);
  const { groups } = ctx.repositories;
  const me = (res: Response) => currentUser(res).id;
  const { creates } = groupWriteLimits(ctx);

  router.get('/api/groups', auth, (_req, res) => {
    const userId = me(res);
    const answer: GroupsAnswer = {
      success: true,
      myGroups: groups.listOf(userId).map(groupSummary),
      publicGroups: groups.publicFor(userId, { limit: GROUP_LIMITS.publicGroups }).map(groupSummary),
    };
    res.json(answer);
  });

  // Before "/api/groups/:groupId", whose id would refuse the word "search".
  router.get('/api/groups/search', auth, (req, res) => {
    // An empty or absent query lists every open group, page by page.
    const query = own(req.query, 'q') ? queryText(req.query, 'q', GROUP_LIMITS.searchQuery).trim() : '';
    const page = queryInteger(req.query, 'page', 1, 100_000, 1);
    const limit = queryInteger(req.query, 'limit', 1, GROUP_LIMITS.publicGroups, GROUP_LIMITS.publicGroups);
    const rows = groups.publicFor(me(res), { query, limit: limit + 1, offset: (page - 1) * limit });
    const answer: GroupSearchAnswer = {
      success: true,
      groups: rows.slice(0, limit).map(groupSummary),
      hasMore: rows.length > limit,
    };
    res.json(answer);
  });

  router.post('/api/groups', auth, jsonBody, refuseForgedSender, (req, res) => {
    const input = parse(createGroupBody, req.body);
    spend(ErrorText.tooManyCreates, [creates, me(res), 1]);
    const row = groups.create({
      name: input.groupName,
      description: input.groupDescription ?? '',
      isOpen: input.isOpen ?? true,
      creatorId: me(res),
    });
    res.status(201).json(detail(ctx, row.id, me(res)));
  });

  // Invitation codes come before "/api/groups/:groupId", whose id would refuse the word "invite".
  router.get('/api/groups/invite/:code', auth, (req, res) => {
    const invitation = findInvitation(ctx, req.params.code);
    const userId = me(res);
    const group = groupSummary(groups.find(invitation.group_id)!);
    const alreadyMember = groups.isMember(invitation.group_id, userId);
    const reason = alreadyMember
      ? null
      : groups.isBanned(invitation.group_id, userId)
        ? 'banned'
        : refusal(invitation, new Date().toISOString());
    const answer: InvitationLookupAnswer = reason
      ? { success: false, reason, message: REFUSAL_TEXTS[reason] }
      : { success: true, group, alreadyMember };
    res.json(answer);
  });

  router.post('/api/groups/invite/:code', auth, jsonBody, refuseForgedSender, (req, res) => {
    const invitation = findInvitation(ctx, req.params.code);
    const userId = me(res);
    const groupId = invitation.group_id;
    if (groups.isMember(groupId, userId)) {
      const answer: InvitationLookupAnswer = {
        success: true,
        group: groupSummary(groups.find(groupId)!),
        alreadyMember: true,
      };
      res.json(answer);
      return;
    }
    if (groups.isBanned(groupId, userId)) throw new HttpError(403, GroupText.banned);
    const now = new Date().toISOString();
    const reason = refusal(invitation, now);
    if (reason || !groups.joinByInvitation(invitation.id, groupId, userId, now)) {
      // Spent or run out between the look-up and the join: the same answer as a code seen so.
      const why = reason ?? refusal(groups.invitationByCode(invitation.code)!, now) ?? 'used-up';
      const answer: InvitationLookupAnswer = { success: false, reason: why, message: REFUSAL_TEXTS[why] };
      res.json(answer);
      return;
    }
    announceGroupUpdated(ctx, groupId);
    membershipChanged(ctx, groupId, userId);
    const answer: InvitationLookupAnswer = {
      success: true,
      group: groupSummary(groups.find(groupId)!),
      alreadyMember: false,
    };
    res.json(answer);
  });

  router.get('/api/groups/:groupId', auth, (req, res) => {
    const who = acting(ctx, res, req.params.groupId);
    const answer: GroupDetailAnswer = {
      success: true,
      group: groupRecord(who.view, who.member ? groups.members(who.view.id) : [], who.member),
    };
    res.json(answer);
  });

  router.post('/api/groups/:groupId/join', auth, jsonBody, refuseForgedSender, (req, res) => {
    const who = acting(ctx, res, req.params.groupId);
    if (!who.member) {
      if (groups.isBanned(who.view.id, who.userId)) throw new HttpError(403, GroupText.banned);
      if (groups.addMember(who.view.id, who.userId)) {
        announceGroupUpdated(ctx, who.view.id);
        membershipChanged(ctx, who.view.id, who.userId);
      }
    }
    res.json(detail(ctx, who.view.id, who.userId));
  });

  router.post('/api/groups/:groupId/leave', auth, jsonBody, refuseForgedSender, (req, res) => {
    const who = asMember(ctx, res, req.params.groupId);
    if (who.userId === who.view.row.creator_id) throw new HttpError(403, GroupText.creatorCannotLeave);
    groups.removeMember(who.view.id, who.userId);
    announceGroupUpdated(ctx, who.view.id, [who.userId]);
    membershipChanged(ctx, who.view.id, who.userId);
    const answer: GroupOkAnswer = { success: true };
    res.json(answer);
  });

  router.delete('/api/groups/:groupId', auth, async (req, res) => {
    const who = acting(ctx, res, req.params.groupId);
    if (who.userId !== who.view.row.creator_id) throw new HttpError(403, GroupText.creatorOnly);
    const formerMembers = groups.memberIds(who.view.id);
    const files = groups.uploadPaths(who.view.id);
    groups.delete(who.view.id);
    announceGroupUpdated(ctx, who.view.id, formerMembers);
    for (const userId of formerMembers) ctx.realtime.presenceRulesChanged(userId, formerMembers);
    for (const file of files) await ctx.uploads.remove(file);
    const answer: GroupOkAnswer = { success: true };
    res.json(answer);
  });

  router.patch('/api/groups/:groupId', auth, mediaJsonBody, refuseForgedSender, async (req, res) => {
    const who = withFlag(ctx, res, req.params.groupId, 'manageGroup');
    const input = parse(updateGroupBody, req.body);
    const previousImage = who.view.row.image;
    let image: string | null | undefined;
    if (typeof input.groupImage === 'string') {
      const { bytes, extension } = decodeGroupImage(input.groupImage);
      image = await ctx.uploads.save({
        ownerId: who.userId,
        kind: GROUP_IMAGE_KIND,
        scope: who.view.id,
        folder: 'groups',
        extension,
        bytes,
      });
    } else if (input.groupImage === null) {
      image = null;
    }
    groups.update(who.view.id, {
      name: input.groupName,
      description: input.groupDescription,
      isOpen: input.isOpen,
      image,
    });
    if (image !== undefined && previousImage && previousImage !== image) await ctx.uploads.remove(previousImage);
    announceGroupUpdated(ctx, who.view.id);
    res.json(detail(ctx, who.view.id, who.userId));
  });

  // ---- invitations

  router.get('/api/groups/:groupId/invitations', auth, (req, res) => {
    const who = withFlag(ctx, res, req.params.groupId, 'createInvites');
    const answer: InvitationsAnswer = {
      success: true,
      invitations: groups.invitations(who.view.id).map(invitationAnswer),
    };
    res.json(answer);
  });

  router.post('/api/groups/:groupId/invitations', auth, jsonBody, refuseForgedSender, (req, res) => {
    const who = withFlag(ctx, res, req.params.groupId, 'createInvites');
    const input = parse(invitationBody, req.body ?? {});
    const seconds = input.expiresInSeconds ?? INVITATION_DAYS * 86_400;
    spend(ErrorText.tooManyCreates, [creates, who.userId, 1]);
    const invitation = groups.createInvitation({
      groupId: who.view.id,
      createdBy: who.userId,
      usageLimit: input.usageLimit ?? null,
      expiresAt: seconds === 0 ? null : new Date(Date.now() + seconds * 1000).toISOString(),
    });
    const answer: InvitationAnswer = { success: true, invitation: invitationAnswer(invitation) };
    res.status(201).json(answer);
  });

  // Every member holds `createInvites` by default, so only `manageGroup` removes others' invitations.
  router.delete('/api/groups/:groupId/invitations', auth, jsonBody, refuseForgedSender, (req, res) => {
    const who = withFlag(ctx, res, req.params.groupId, 'createInvites');
    const { invitationId } = parse(deleteInvitationBody, req.body);
    const invitation = groups.invitation(who.view.id, invitationId);
    if (!invitation) throw new HttpError(404, GroupText.invitationNotFound);
    if (invitation.created_by !== who.userId && !who.permissions.manageGroup)
      throw new HttpError(403, GroupText.noPermission);
    groups.deleteInvitation(who.view.id, invitationId);
    const answer: GroupOkAnswer = { success: true };
    res.json(answer);
  });

  // ---- moderation

  // Kick and ban both remove a member below the actor; a ban also keeps them from coming back.
  const removals = [
    {
      action: 'kick',
      flag: 'kickMembers',
      remove: (groupId: string, targetId: string) => groups.removeMember(groupId, targetId),
    },
    {
      action: 'ban',
      flag: 'banMembers',
      remove: (groupId: string, targetId: string, actorId: string) => groups.ban(groupId, targetId, actorId),
    },
  ] as const;
  for (const { action, flag, remove } of removals) {
    router.post(`/api/groups/:groupId/${action}`, auth, jsonBody, refuseForgedSender, (req, res) => {
      const who = withFlag(ctx, res, req.params.groupId, flag);
      const { targetUserId } = parse(moderationBody, req.body);
      targetBelow(ctx, who, targetUserId);
      remove(who.view.id, targetUserId, who.userId);
      announceGroupUpdated(ctx, who.view.id, [targetUserId]);
      membershipChanged(ctx, who.view.id, targetUserId);
      const answer: GroupOkAnswer = { success: true };
      res.json(answer);
    });
  }

  router.post('/api/groups/:groupId/mute', auth, jsonBody, refuseForgedSender, (req, res) => {
    const who = withFlag(ctx, res, req.params.groupId, 'manageMembers');
    const { targetUserId, duration } = parse(muteBody, req.body);
    targetBelow(ctx, who, targetUserId);
    const mutedUntil = new Date(Date.now() + duration * 1000).toISOString();
    groups.setMutedUntil(who.view.id, targetUserId, mutedUntil);
    announceGroupUpdated(ctx, who.view.id);
    const answer: MuteAnswer = { success: true, mutedUntil };
    res.json(answer);
  });
}
