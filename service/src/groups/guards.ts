// The checks every group route starts with: the group exists for this user, who they are in it,
// and whether their roles allow the action.
import type { RequestHandler, Response } from 'express';
import type { GroupPermissionFlag, GroupPermissions } from '@velmora/contract';
import type { ServiceContext } from '../context';
import { HttpError } from '../http/errors';
import { currentUser } from '../http/middleware';
import { pathId } from '../http/validate';
import type { ChannelRow } from '../repositories/groups';
import type { GroupView } from './access';
import type { ChannelRights, MemberSnapshot } from './permissions';
import { GroupText } from './texts';

export interface Acting {
  userId: string;
  view: GroupView;
  /** Null for a non-member of an open group. */
  member: MemberSnapshot | null;
  permissions: GroupPermissions;
}

export type MemberActing = Acting & { member: MemberSnapshot };

/**
 * Every refusal of a group route also carries its text as `message`, the member the group screens
 * show; the error handler writes the rest.
 */
export const errorsWithMessage: RequestHandler = (_req, res, next) => {
  const json = res.json.bind(res);
  res.json = (body?: unknown) => {
    const answer = body as { success?: unknown; error?: unknown; message?: unknown } | null | undefined;
    if (answer && answer.success === false && typeof answer.error === 'string' && answer.message === undefined) {
      return json({ ...answer, message: answer.error });
    }
    return json(body);
  };
  next();
};

/**
 * The group as the signed-in user stands in it. A closed group is not found for those outside
 * it, so that its existence is not revealed.
 */
export function acting(ctx: ServiceContext, res: Response, rawGroupId: unknown): Acting {
  const userId = currentUser(res).id;
  const groupId = pathId(rawGroupId, 'groupId');
  const view = ctx.groupAccess.view(groupId);
  if (!view) throw new HttpError(404, GroupText.groupNotFound);
  const member = ctx.groupAccess.member(groupId, userId);
  if (!member && view.row.is_open !== 1) throw new HttpError(404, GroupText.groupNotFound);
  return { userId, view, member, permissions: view.permissions(member) };
}

export function asMember(ctx: ServiceContext, res: Response, rawGroupId: unknown): MemberActing {
  const who = acting(ctx, res, rawGroupId);
  if (!who.member) throw new HttpError(403, GroupText.notMember);
  return who as MemberActing;
}

/** A member holding the flag (the creator and `manageGroup` holders hold every flag). */
export function withFlag(
  ctx: ServiceContext,
  res: Response,
  rawGroupId: unknown,
  flag: GroupPermissionFlag,
): MemberActing {
  const who = asMember(ctx, res, rawGroupId);
  if (!who.permissions[flag]) throw new HttpError(403, GroupText.noPermission);
  return who;
}

export interface ChannelActing extends MemberActing {
  channel: ChannelRow;
  rights: ChannelRights;
}

/** A channel the member may view; any other channel is not found, as if it did not exist. */
export function visibleChannel(who: MemberActing, rawChannelId: unknown): ChannelActing {
  const channelId = pathId(rawChannelId, 'channelId');
  const channel = who.view.channel(channelId);
  if (!channel) throw new HttpError(404, GroupText.channelNotFound);
  const rights = who.view.rights(who.member, channel);
  if (!rights.canView) throw new HttpError(404, GroupText.channelNotFound);
  return { ...who, channel, rights };
}

/** A target member the actor may act on: not themself, not the creator, below the actor's highest role. */
export function targetBelow(ctx: ServiceContext, who: MemberActing, targetUserId: string): MemberSnapshot {
  if (targetUserId === who.userId) throw new HttpError(400, GroupText.notOnYourself);
  const target = ctx.groupAccess.member(who.view.id, targetUserId);
  if (!target) throw new HttpError(404, GroupText.memberNotFound);
  if (targetUserId === who.view.row.creator_id) throw new HttpError(403, GroupText.creatorUntouchable);
  if (!who.view.outranks(who.member, target)) throw new HttpError(403, GroupText.belowOnly);
  return target;
}
