/**
 * Realtime side of group voice rooms. Rooms are kept here in memory; the user of every request is
 * the authenticated connection's, and who may view, join and moderate is asked of the group
 * lookups at the moment of each request, so a kick, ban, role change or override counts at once.
 */
import {
  VOICE_ROOM_EVENTS,
  VOICE_TARGETED_EVENTS,
  type GroupPermissions,
  type VoiceChannelJoinAck,
  type VoiceChannelState,
  type VoiceForceLeaveReason,
  type VoiceJoinDenialCode,
  type VoiceRoomEventName,
  type VoiceTargetedEventName,
} from '@velmora/contract';
import type { z } from 'zod';
import { perService, type ServiceContext } from '../context';
import { parsePayload } from '../realtime/payloads';
import type { AppSocket } from '../realtime/types';
import {
  forceDisconnectSchema,
  joinSchema,
  leaveSchema,
  moveUserSchema,
  muteSelfSchema,
  roomSchemas,
  syncSchema,
  TARGET_MEMBER,
  targetedSchemas,
} from './payloads';
import { roomUser, VoiceRooms, type Participant } from './rooms';
import { VOICE_DENIAL_MESSAGES, VOICE_SYNC_REFUSED } from './texts';

const FALLBACK_NAME = 'Kullanıcı';

/** Group flags that let a member move others between rooms and disconnect them. */
const MODERATION_FLAGS = ['manageGroup', 'manageChannels', 'manageMembers', 'kickMembers'] as const satisfies readonly (keyof GroupPermissions)[];

export const voiceRooms = perService(() => new VoiceRooms());

/**
 * "voice-channel-update" to the members who may view the channels concerned: one change, never
 * the lists. A move is one event for a viewer of both channels; a viewer of one hears its side.
 */
function announceChange(ctx: ServiceContext, groupId: string, entered: Participant | undefined, left: Participant | undefined): void {
  const rooms = voiceRooms(ctx);
  const count = (channelId: string) => rooms.members(groupId, channelId).length;
  const leftSide = left ? { channelId: left.channelId, userCount: count(left.channelId) } : undefined;
  const leftViewers = new Set(left ? ctx.groupAccess.channelViewers(groupId, left.channelId) : []);
  if (entered) {
    const userCount = count(entered.channelId);
    const joined = roomUser(entered);
    for (const viewerId of ctx.groupAccess.channelViewers(groupId, entered.channelId)) {
      const from = leftViewers.delete(viewerId) ? leftSide : undefined;
      ctx.realtime.emitToUser(viewerId, 'voice-channel-update', {
        groupId,
        channelId: entered.channelId,
        userCount,
        joined,
        ...(from && { from }),
      });
    }
  }
  if (!left || !leftSide) return;
  for (const viewerId of leftViewers) {
    ctx.realtime.emitToUser(viewerId, 'voice-channel-update', { groupId, ...leftSide, leftUserId: left.userId });
  }
}

/**
 * Takes a connection out of its room and tells the room and, unless the caller announces a move
 * itself, the channel's viewers. A connection that is still there and did not ask to leave hears
 * "voice-force-leave" with the reason.
 */
export function removeFromRoom(
  ctx: ServiceContext,
  socketId: string,
  reason?: VoiceForceLeaveReason,
  announce = true,
): Participant | undefined {
  const participant = voiceRooms(ctx).remove(socketId);
  if (!participant) return undefined;
  const { groupId, channelId, userId } = participant;
  for (const other of voiceRooms(ctx).members(groupId, channelId)) {
    ctx.realtime.emitToSocket(other.socketId, 'voice-channel-user-left', { groupId, channelId, userId });
  }
  if (reason) ctx.realtime.emitToSocket(socketId, 'voice-force-leave', { reason });
  if (announce) announceChange(ctx, groupId, undefined, participant);
  return participant;
}

/** A voice join refused for its budget answers like any other refused join. */
export function refuseJoin(socket: AppSocket, raw: unknown, ack: ((answer: unknown) => void) | undefined): void {
  const message = VOICE_DENIAL_MESSAGES.RATE_LIMITED;
  const answer: VoiceChannelJoinAck = { success: false, code: 'RATE_LIMITED', message };
  ack?.(answer);
  const named = parsePayload(leaveSchema, raw);
  if (named) {
    socket.emit('voice-channel-join-denied', { groupId: named.groupId, channelId: named.channelId, code: 'RATE_LIMITED', message });
  }
}

/**
 * After a change of the group (roles, overrides, kicks, bans, deleted channels or the group
 * itself): everyone who may no longer view or connect to their room is taken out of it.
 */
export function recheckVoiceRooms(ctx: ServiceContext, groupId: string): void {
  for (const participant of voiceRooms(ctx).inGroup(groupId)) {
    const access = ctx.groupAccess.channelAccess(groupId, participant.channelId, participant.userId);
    if (!access || access.channelType !== 'voice') removeFromRoom(ctx, participant.socketId, 'channel-deleted');
    else if (!access.canView || !access.canConnect) removeFromRoom(ctx, participant.socketId, 'access-lost');
  }
}

/** Whether the actor may move or disconnect the target: a moderating flag and a higher role. */
function mayModerate(ctx: ServiceContext, groupId: string, actorId: string, targetId: string): boolean {
  const permissions = ctx.groupAccess.permissions(groupId, actorId);
  if (!permissions || !MODERATION_FLAGS.some((flag) => permissions[flag])) return false;
  // Nobody outranks the creator or themself.
  return ctx.groupAccess.outranks(groupId, actorId, targetId);
}

export function voiceSocket(socket: AppSocket, ctx: ServiceContext): void {
  const rooms = voiceRooms(ctx);

  socket.on('group-voice-sync', (raw: unknown, ack?: unknown) => {
    const me = socket.data.userId;
    const reply = typeof ack === 'function' ? (ack as (result: unknown) => void) : () => {};
    const payload = parsePayload(syncSchema, raw);
    if (!me) return;
    const view = payload ? ctx.groupAccess.view(payload.groupId) : null;
    const member = payload ? ctx.groupAccess.member(payload.groupId, me) : null;
    if (!payload || !view || !member) {
      reply({ success: false, message: VOICE_SYNC_REFUSED });
      return;
    }
    const channels: VoiceChannelState[] = view.channels
      .filter((channel) => channel.type === 'voice' && view.canView(member, channel))
      .map((channel) => {
        const users = rooms.members(view.id, channel.id).map(roomUser);
        return { groupId: view.id, channelId: channel.id, userCount: users.length, users };
      });
    reply({ success: true, channels });
  });

  socket.on('voice-channel-join', (raw: unknown, ack?: unknown) => {
    const me = socket.data.userId;
    const reply = typeof ack === 'function' ? (ack as (result: VoiceChannelJoinAck) => void) : () => {};
    if (!me) return;
    const payload = parsePayload(joinSchema, raw);
    if (!payload) {
      reply({ success: false, code: 'INVALID_REQUEST', message: VOICE_DENIAL_MESSAGES.INVALID_REQUEST });
      return;
    }
    const { groupId, channelId, force } = payload;
    // The denial event follows the ack, so a client whose ack was lost or not awaited undoes its
    // entry too.
    const deny = (code: VoiceJoinDenialCode) => {
      const message = VOICE_DENIAL_MESSAGES[code];
      reply({ success: false, code, message });
      socket.emit('voice-channel-join-denied', { groupId, channelId, code, message });
    };

    const access = ctx.groupAccess.channelAccess(groupId, channelId, me);
    if (!access || access.channelType !== 'voice') return deny('NOT_FOUND');
    if (!access.canView || !access.canConnect) return deny('NO_ACCESS');

    const current = rooms.byUser(me);
    if (current?.socketId === socket.id && current.groupId === groupId && current.channelId === channelId) {
      reply({ success: true });
      return;
    }
    if (current && current.socketId !== socket.id && !force) return deny('SAME_ACCOUNT_ACTIVE');
    // The user's seat elsewhere (another connection's, taken over, or this connection's old room)
    // is left first; viewers hear the whole move as one change.
    const previous =
      current && current.socketId !== socket.id
        ? removeFromRoom(ctx, current.socketId, 'same-account-replaced', false)
        : removeFromRoom(ctx, socket.id, undefined, false);

    const profile = ctx.repositories.users.findById(me);
    const participant: Participant = {
      socketId: socket.id,
      userId: me,
      groupId,
      channelId,
      name: profile?.name || FALLBACK_NAME,
      profileImage: profile?.profile_image ?? null,
      joinedAt: Date.now(),
      isMuted: false,
    };
    const others = rooms.members(groupId, channelId);
    rooms.add(participant);

    socket.emit('voice-channel-users', {
      groupId,
      channelId,
      users: [...others, participant].map(roomUser),
    });
    for (const other of others) {
      if (other.isMuted) socket.emit('voice-user-mute', { groupId, channelId, userId: other.userId, isMuted: true });
      ctx.realtime.emitToSocket(other.socketId, 'voice-channel-user-joined', { groupId, channelId, ...roomUser(participant) });
    }
    announceChange(ctx, groupId, participant, previous?.groupId === groupId ? previous : undefined);
    if (previous && previous.groupId !== groupId) announceChange(ctx, previous.groupId, undefined, previous);
    reply({ success: true });
  });

  socket.on('voice-channel-leave', (raw: unknown) => {
    const payload = parsePayload(leaveSchema, raw);
    const participant = rooms.bySocket(socket.id);
    // A late leave of a room this connection already switched away from changes nothing.
    if (!payload || !participant || participant.userId !== socket.data.userId) return;
    if (participant.groupId !== payload.groupId || participant.channelId !== payload.channelId) return;
    removeFromRoom(ctx, socket.id);
  });

  socket.on('voice-mute-self', (raw: unknown) => {
    const payload = parsePayload(muteSelfSchema, raw);
    const participant = rooms.bySocket(socket.id);
    if (!payload || !participant || participant.userId !== socket.data.userId) return;
    if (participant.groupId !== payload.groupId || participant.channelId !== payload.channelId) return;
    participant.isMuted = payload.isMuted;
    const { groupId, channelId, userId } = participant;
    for (const other of rooms.members(groupId, channelId)) {
      ctx.realtime.emitToSocket(other.socketId, 'voice-user-mute', { groupId, channelId, userId, isMuted: payload.isMuted });
    }
  });

  socket.on('voice-move-user', (raw: unknown) => {
    const me = socket.data.userId;
    const payload = parsePayload(moveUserSchema, raw);
    if (!me || !payload) return;
    const target = rooms.byUser(payload.targetUserId);
    if (!target || target.groupId !== payload.groupId || target.channelId === payload.toChannelId) return;
    if (!mayModerate(ctx, payload.groupId, me, target.userId)) return;
    const access = ctx.groupAccess.channelAccess(payload.groupId, payload.toChannelId, target.userId);
    if (!access || access.channelType !== 'voice' || !access.canView || !access.canConnect) return;
    // The target's client leaves, captures again and joins the new room itself (announced then).
    removeFromRoom(ctx, target.socketId);
    ctx.realtime.emitToSocket(target.socketId, 'voice-channel-force-join', {
      groupId: payload.groupId,
      channelId: payload.toChannelId,
    });
  });

  socket.on('voice-force-disconnect', (raw: unknown) => {
    const me = socket.data.userId;
    const payload = parsePayload(forceDisconnectSchema, raw);
    if (!me || !payload) return;
    const target = rooms.byUser(payload.targetUserId);
    if (!target || target.groupId !== payload.groupId) return;
    if (!mayModerate(ctx, payload.groupId, me, target.userId)) return;
    removeFromRoom(ctx, target.socketId, 'disconnected');
  });

  for (const event of VOICE_TARGETED_EVENTS) relayToTarget(socket, ctx, event);
  for (const event of VOICE_ROOM_EVENTS) relayToRoom(socket, ctx, event);

  socket.on('disconnect', () => {
    removeFromRoom(ctx, socket.id);
  });
}

/** The sender's room, when this connection is in one as the user it is authenticated as. */
function senderRoom(socket: AppSocket, ctx: ServiceContext): Participant | undefined {
  const participant = voiceRooms(ctx).bySocket(socket.id);
  return participant && participant.userId === socket.data.userId ? participant : undefined;
}

/** A payload that names a room must name the sender's. */
function namesOtherRoom(payload: object, sender: Participant): boolean {
  const named = payload as { groupId?: string; channelId?: string };
  return (
    (named.groupId !== undefined && named.groupId !== sender.groupId) ||
    (named.channelId !== undefined && named.channelId !== sender.channelId)
  );
}

/** Relays a signalling or control event to one other participant's room connection. */
function relayToTarget(socket: AppSocket, ctx: ServiceContext, event: VoiceTargetedEventName): void {
  const schema = targetedSchemas[event] as z.ZodType<object>;
  const targetMember = TARGET_MEMBER[event];
  // Each relayed event keeps its own checked shape; the maps are typed per event name.
  const listen = socket.on.bind(socket) as (name: string, listener: (raw: unknown) => void) => void;
  listen(event, (raw) => {
    const payload = parsePayload(schema, raw);
    const sender = senderRoom(socket, ctx);
    if (!payload || !sender || namesOtherRoom(payload, sender)) return;
    const targetId = (payload as Record<string, unknown>)[targetMember];
    const target = typeof targetId === 'string' ? voiceRooms(ctx).byUser(targetId) : undefined;
    if (!target || target.userId === sender.userId) return;
    if (target.groupId !== sender.groupId || target.channelId !== sender.channelId) return;
    // Signalling names its sender `fromUserId`, the control events `from`.
    const senderMember = targetMember === 'targetUserId' ? 'fromUserId' : 'from';
    const delivered = { ...payload, [senderMember]: sender.userId, groupId: sender.groupId, channelId: sender.channelId };
    ctx.realtime.io.to(target.socketId).emit(event, delivered as never);
  });
}

/** Relays a share or drawing event to every other participant of the sender's room. */
function relayToRoom(socket: AppSocket, ctx: ServiceContext, event: VoiceRoomEventName): void {
  const schema = roomSchemas[event] as z.ZodType<object>;
  const listen = socket.on.bind(socket) as (name: string, listener: (raw: unknown) => void) => void;
  listen(event, (raw) => {
    const payload = parsePayload(schema, raw);
    const sender = senderRoom(socket, ctx);
    if (!payload || !sender || namesOtherRoom(payload, sender)) return;
    const delivered = { ...payload, from: sender.userId, groupId: sender.groupId, channelId: sender.channelId };
    for (const other of voiceRooms(ctx).members(sender.groupId, sender.channelId)) {
      if (other.socketId !== socket.id) ctx.realtime.io.to(other.socketId).emit(event, delivered as never);
    }
  });
}
