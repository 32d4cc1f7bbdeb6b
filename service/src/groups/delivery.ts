// Realtime delivery of group events. Recipients are decided when an event is sent, from the
// stored membership and permissions; the socket rooms of open channels only say which
// connections show a channel, never who may receive it.
import type { GroupChannelMessage, TodoBoardPayload } from '@velmora/contract';
import type { ServiceContext } from '../context';
import type { GroupMessageRow } from '../repositories/group-messages';
import type { AppSocket } from '../realtime/types';
import { memberSnapshot, type GroupView } from './access';
import { messageAnswer } from './serialize';

export function channelRoom(channelId: string): string {
  return `group-channel:${channelId}`;
}

export function groupRoom(groupId: string): string {
  return `group:${groupId}`;
}

/** The user ids of the group's members who may view the channel right now. */
export function viewersOf(ctx: ServiceContext, view: GroupView, channelId: string): Set<string> {
  const channel = view.channel(channelId);
  if (!channel) return new Set();
  return new Set(
    ctx.repositories.groups
      .members(view.id)
      .map(memberSnapshot)
      .filter((member) => view.canView(member, channel))
      .map((member) => member.userId),
  );
}

/** The connections showing the channel whose current user is among the viewers. */
function openViews(ctx: ServiceContext, channelId: string, viewers: Set<string>): AppSocket[] {
  const io = ctx.realtime.io;
  const ids = io.sockets.adapter.rooms.get(channelRoom(channelId));
  if (!ids) return [];
  const sockets: AppSocket[] = [];
  for (const id of ids) {
    const socket = io.sockets.sockets.get(id);
    const userId = socket?.data.userId;
    if (socket && userId && viewers.has(userId)) sockets.push(socket);
  }
  return sockets;
}

/** Each viewer's form of the message (the view-once reveal and read marks differ per viewer). */
function messageFor(ctx: ServiceContext, row: GroupMessageRow, viewerId: string): GroupChannelMessage {
  return messageAnswer(row, ctx.repositories.groupMessages.extras([row.id], viewerId));
}

/** A new message: to the open views of the channel, and to every member who may view it. */
export function deliverNewMessage(ctx: ServiceContext, view: GroupView, row: GroupMessageRow): void {
  const viewers = viewersOf(ctx, view, row.channel_id);
  const forms = new Map<string, GroupChannelMessage>();
  const formFor = (userId: string) => {
    let form = forms.get(userId);
    if (!form) forms.set(userId, (form = messageFor(ctx, row, userId)));
    return form;
  };
  const groupId = view.id;
  const channelId = row.channel_id;
  for (const socket of openViews(ctx, channelId, viewers)) {
    socket.emit('channel-message', { groupId, channelId, message: formFor(socket.data.userId!) });
  }
  for (const userId of viewers) {
    ctx.realtime.emitToUser(userId, 'group-channel-message', { groupId, channelId, message: formFor(userId) });
    ctx.realtime.emitToUser(userId, 'channel-activity', {
      groupId,
      channelId,
      senderId: row.sender_id,
      messageId: row.id,
    });
  }
}

/** An edit or an expiry: the message as each viewer now sees it. */
export function deliverUpdatedMessage(ctx: ServiceContext, view: GroupView, row: GroupMessageRow): void {
  for (const userId of viewersOf(ctx, view, row.channel_id)) {
    ctx.realtime.emitToUser(userId, 'channel-message-updated', {
      groupId: view.id,
      channelId: row.channel_id,
      message: messageFor(ctx, row, userId),
    });
  }
}

/** One reaction given or taken back: the change alone, so a message's many reactions are not sent again. */
export function deliverReactionChange(
  ctx: ServiceContext,
  view: GroupView,
  row: GroupMessageRow,
  change: { emoji: string; userId: string; added: boolean; count: number },
): void {
  const payload = { groupId: view.id, channelId: row.channel_id, messageId: row.id, ...change };
  for (const userId of viewersOf(ctx, view, row.channel_id)) {
    ctx.realtime.emitToUser(userId, 'channel-reaction-updated', payload);
  }
}

export function deliverDeletedMessage(
  ctx: ServiceContext,
  view: GroupView,
  channelId: string,
  messageId: string,
): void {
  for (const userId of viewersOf(ctx, view, channelId)) {
    ctx.realtime.emitToUser(userId, 'channel-message-deleted', { groupId: view.id, channelId, messageId });
  }
}

export function deliverReadUpdate(
  ctx: ServiceContext,
  view: GroupView,
  channelId: string,
  readerId: string,
  messageIds: string[],
  readAt: string,
): void {
  for (const userId of viewersOf(ctx, view, channelId)) {
    ctx.realtime.emitToUser(userId, 'group-channel-messages-read-update', {
      groupId: view.id,
      channelId,
      readerId,
      messageIds,
      readAt,
    });
  }
}

/** A to-do board after a change: to the connections showing it whose user may view it. */
export function deliverTodoBoard(ctx: ServiceContext, view: GroupView, board: TodoBoardPayload): void {
  for (const socket of openViews(ctx, board.channelId, viewersOf(ctx, view, board.channelId))) {
    socket.emit('group-todo-board', board);
  }
}

/**
 * "group-updated" to every current member, and once to each user who was just removed. Removed
 * users' connections also leave the group's rooms, so that nothing else reaches them by mistake.
 */
export function announceGroupUpdated(ctx: ServiceContext, groupId: string, removedUserIds: string[] = []): void {
  for (const userId of ctx.repositories.groups.memberIds(groupId))
    ctx.realtime.emitToUser(userId, 'group-updated', { groupId });
  for (const userId of removedUserIds) {
    ctx.realtime.emitToUser(userId, 'group-updated', { groupId });
    leaveGroupRooms(ctx, groupId, userId);
  }
  ctx.groupAccess.groupChanged(groupId);
}

/** Takes every connection of the user out of the group's room and its channels' rooms. */
export function leaveGroupRooms(ctx: ServiceContext, groupId: string, userId: string, channelIds?: string[]): void {
  const io = ctx.realtime.io;
  const channels = channelIds ?? ctx.repositories.groups.channels(groupId).map((channel) => channel.id);
  for (const socket of io.sockets.sockets.values()) {
    if (socket.data.userId !== userId) continue;
    void socket.leave(groupRoom(groupId));
    for (const channelId of channels) void socket.leave(channelRoom(channelId));
  }
}

/**
 * Who shares a group decides who sees whose presence under "friendsAndGroups": after a user joins
 * or leaves, they and the members see each other as the rules now say.
 */
export function membershipChanged(ctx: ServiceContext, groupId: string, userId: string): void {
  const memberIds = ctx.repositories.groups.memberIds(groupId);
  // The lists everyone keeps show the count; it changes with this membership alone.
  for (const memberId of memberIds)
    ctx.realtime.emitToUser(memberId, 'group-member-count', { groupId, memberCount: memberIds.length });
  const members = memberIds.filter((id) => id !== userId);
  ctx.realtime.presenceRulesChanged(userId, members);
  for (const memberId of members) ctx.realtime.presenceRulesChanged(memberId, [userId]);
}
