import { Router, type Request, type Response } from 'express';
import type {
  FriendActionAnswer,
  FriendActionRequest,
  FriendsAnswer,
  RelationshipStatus,
  SocialListEntryAnswer,
} from '@velmora/contract';
import type { FriendRequestSender } from '@velmora/contract';
import type { ServiceContext } from '../context';
import { ErrorText, HttpError } from '../http/errors';
import { currentUser, jsonBody, refuseForgedSender, requireUser } from '../http/middleware';
import { z } from 'zod';
import { body as bodyOf, idField, parse } from '../http/schemas';
import { queryId } from '../http/validate';
import type { UserRow } from '../repositories/users';

export const REQUEST_SENT_MESSAGE = 'Arkadaşlık isteği gönderildi.';

export function socialEntry(row: UserRow): SocialListEntryAnswer {
  return { _id: row.id, name: row.name, email: row.email, profileImage: row.profile_image, picture: row.picture };
}

export function requestSender(row: UserRow): FriendRequestSender {
  return { id: row.id, ...socialEntry(row) };
}

const targetBody = bodyOf({ userId: idField('userId') }) satisfies z.ZodType<FriendActionRequest>;

export function friendRoutes(ctx: ServiceContext): Router {
  const router = Router();
  const { relationships, users } = ctx.repositories;
  const { realtime } = ctx;
  const auth = requireUser(ctx);
  const body = [auth, jsonBody, refuseForgedSender];

  /** The other user of a relationship action: a real user other than the caller. */
  const target = (me: UserRow, otherId: string): UserRow => {
    if (otherId === me.id) throw new HttpError(400, ErrorText.notYourself);
    const other = users.findById(otherId);
    if (!other) throw new HttpError(404, ErrorText.userNotFound);
    return other;
  };
  const bodyTarget = (req: Request, res: Response) => {
    const me = currentUser(res);
    return { me, other: target(me, parse(targetBody, req.body).userId) };
  };
  const answer = (res: Response, relationshipStatus: RelationshipStatus, message?: string) => {
    const result: FriendActionAnswer = { success: true, relationshipStatus };
    if (message !== undefined) result.message = message;
    res.json(result);
  };
  /** Friendship or block changed between the two: each sees the other's presence anew. */
  const presenceBetween = (a: string, b: string) => {
    realtime.presenceRulesChanged(a, [b]);
    realtime.presenceRulesChanged(b, [a]);
  };

  router.get('/api/friends', auth, (_req, res) => {
    const me = currentUser(res);
    const answer: FriendsAnswer = {
      success: true,
      friends: relationships.friendsOf(me.id).map((row) => ({
        _id: row.id,
        id: row.id,
        name: row.name,
        email: row.email,
        profileImage: row.profile_image,
        picture: row.picture,
        lastSeen: ctx.privacy.lastSeenFor(me.id, row),
        status: row.status,
      })),
      friendRequestsReceived: relationships.requestsReceived(me.id).map(socialEntry),
      friendRequestsSent: relationships.requestsSent(me.id).map(socialEntry),
      blockedUsers: relationships.blockedBy(me.id).map(socialEntry),
    };
    res.json(answer);
  });

  router.post('/api/friends/add', ...body, (req, res) => {
    const { me, other } = bodyTarget(req, res);
    // Neither side learns which of them blocked the other.
    if (relationships.blockedEitherWay(me.id, other.id)) throw new HttpError(403, ErrorText.contactBlocked);
    if (relationships.areFriends(me.id, other.id)) throw new HttpError(409, ErrorText.alreadyFriends);
    if (relationships.hasRequest(me.id, other.id)) throw new HttpError(409, ErrorText.requestAlreadySent);
    if (relationships.hasRequest(other.id, me.id)) throw new HttpError(409, ErrorText.requestAlreadyReceived);
    relationships.addRequest(me.id, other.id);
    realtime.emitToUser(other.id, 'new-friend-request', { from: requestSender(me) });
    answer(res, 'pending-sent', REQUEST_SENT_MESSAGE);
  });

  router.post('/api/friends/accept', ...body, (req, res) => {
    const { me, other } = bodyTarget(req, res);
    if (!relationships.accept(other.id, me.id)) throw new HttpError(404, ErrorText.noReceivedRequest);
    const payload = { senderId: other.id, receiverId: me.id };
    realtime.emitToUser(other.id, 'friend-request-accepted', payload);
    realtime.emitToUser(me.id, 'friend-request-accepted-update', payload);
    presenceBetween(me.id, other.id);
    answer(res, 'friend');
  });

  router.post('/api/friends/reject', ...body, (req, res) => {
    const { me, other } = bodyTarget(req, res);
    if (!relationships.deleteRequest(other.id, me.id)) throw new HttpError(404, ErrorText.noReceivedRequest);
    const payload = { senderId: other.id, receiverId: me.id };
    realtime.emitToUser(other.id, 'friend-request-rejected', payload);
    realtime.emitToUser(me.id, 'friend-request-rejected-update', payload);
    answer(res, 'none');
  });

  router.post('/api/friends/cancel', ...body, (req, res) => {
    const { me, other } = bodyTarget(req, res);
    if (!relationships.deleteRequest(me.id, other.id)) throw new HttpError(404, ErrorText.noSentRequest);
    const payload = { senderId: me.id, senderData: requestSender(me), receiverId: other.id };
    realtime.emitToUser(other.id, 'friend-request-cancelled-update', payload);
    realtime.emitToUser(me.id, 'friend-request-cancelled-update', payload);
    answer(res, 'none');
  });

  const remove = (res: Response, me: UserRow, other: UserRow) => {
    if (!relationships.unfriend(me.id, other.id)) throw new HttpError(404, ErrorText.notFriends);
    realtime.emitToUser(me.id, 'friend-removed-update', { removedFriendId: other.id });
    realtime.emitToUser(other.id, 'friend-removed-update', { removedFriendId: me.id });
    presenceBetween(me.id, other.id);
    answer(res, 'none');
  };

  router.post('/api/friends/remove', ...body, (req, res) => {
    const { me, other } = bodyTarget(req, res);
    remove(res, me, other);
  });

  router.delete('/api/friends', auth, (req, res) => {
    const me = currentUser(res);
    remove(res, me, target(me, queryId(req.query, 'userId')));
  });

  router.post('/api/friends/block', ...body, (req, res) => {
    const { me, other } = bodyTarget(req, res);
    if (relationships.hasBlocked(me.id, other.id)) throw new HttpError(409, ErrorText.alreadyBlocked);
    const ended = relationships.block(me.id, other.id);
    const payload = { blockerId: me.id, blockedId: other.id };
    realtime.emitToUser(me.id, 'user-blocked-update', payload);
    realtime.emitToUser(other.id, 'user-blocked-update', payload);
    // The blocked side's open conversation with the blocker must close like after a removal.
    if (ended.wereFriends) realtime.emitToUser(other.id, 'friend-removed-update', { removedFriendId: me.id });
    presenceBetween(me.id, other.id);
    answer(res, 'blocked');
  });

  router.post('/api/friends/unblock', ...body, (req, res) => {
    const { me, other } = bodyTarget(req, res);
    if (!relationships.unblock(me.id, other.id)) throw new HttpError(404, ErrorText.notBlocked);
    const payload = { blockerId: me.id, blockedId: other.id };
    realtime.emitToUser(me.id, 'user-unblocked-update', payload);
    realtime.emitToUser(other.id, 'user-unblocked-update', payload);
    presenceBetween(me.id, other.id);
    answer(res, relationships.statusOf(me.id, other.id));
  });

  return router;
}
