/**
 * Realtime side of calls. Who rings whom and who is in a call with whom is known here only; the
 * sender of every event is the authenticated connection's user, and ids in payloads only name
 * the other party, whose relation to the sender is checked against the call registry.
 */
import { CALL_RELAY_EVENTS, type CallRelayEventName } from '@velmora/contract';
import type { z } from 'zod';
import { perService, type ServiceContext } from '../context';
import { parsePayload } from '../realtime/payloads';
import type { AppSocket } from '../realtime/types';
import { acceptCallSchema, endCallSchema, initiateCallSchema, pingUpdateSchema, rejectCallSchema, relaySchemas } from './payloads';
import { CallRegistry, type CallRecord } from './registry';

const FALLBACK_NAME = 'Kullanıcı';

export const callRegistry = perService(() => new CallRegistry());

export function callSocket(socket: AppSocket, ctx: ServiceContext): void {
  const registry = callRegistry(ctx);
  const { realtime, repositories } = ctx;
  const ringMs = ctx.settings.callRingSeconds * 1000;

  /** The callee hears that the ringing stopped: the caller gave up, dropped, or time ran out. */
  const stopRinging = (call: CallRecord) =>
    realtime.emitToUser(call.calleeId, 'call-timeout', { peerId: call.callerId });

  socket.on('initiate-call', (raw: unknown) => {
    const me = socket.data.userId;
    const payload = parsePayload(initiateCallSchema, raw);
    if (!me || !payload || payload.receiverId === me) return;
    const caller = repositories.users.findById(me);
    if (!caller) return;
    const call = registry.ring(
      { callerId: me, calleeId: payload.receiverId, callerSocketId: socket.id, isVideoCall: payload.isVideoCall },
      ringMs,
      (timedOut) => {
        ctx.realtime.emitToSocket(timedOut.callerSocketId, 'call-timeout', { peerId: timedOut.calleeId });
        stopRinging(timedOut);
      },
    );
    // A blocked pair (either way) rings on the caller's side only, until the ring time is over:
    // neither learns of the block from it.
    if (repositories.relationships.blockedEitherWay(me, call.calleeId)) return;
    realtime.emitToUser(call.calleeId, 'incoming-call', {
      callerId: me,
      callerName: caller.name || FALLBACK_NAME,
      callerImage: caller.profile_image ?? undefined,
      isVideoCall: call.isVideoCall,
    });
  });

  socket.on('accept-call', (raw: unknown) => {
    const me = socket.data.userId;
    const payload = parsePayload(acceptCallSchema, raw);
    if (!me || !payload) return;
    const call = registry.between(payload.callerId, me);
    if (!call || call.state !== 'ringing' || call.calleeId !== me) {
      // The call was cancelled, timed out or taken on another installation meanwhile.
      socket.emit('call-ended', { peerId: payload.callerId });
      return;
    }
    registry.accept(call);
    const callee = repositories.users.findById(me);
    ctx.realtime.emitToSocket(call.callerSocketId, 'call-accepted', {
      recipientId: me,
      recipientName: callee?.name || FALLBACK_NAME,
    });
    realtime.emitToUser(me, 'call-answered-elsewhere', { callerId: call.callerId, acceptedSocketId: socket.id });
  });

  socket.on('reject-call', (raw: unknown) => {
    const me = socket.data.userId;
    const payload = parsePayload(rejectCallSchema, raw);
    if (!me || !payload) return;
    const call = registry.between(payload.callerId, me);
    if (!call || call.state !== 'ringing' || call.calleeId !== me) return;
    registry.remove(call.callerId, me);
    ctx.realtime.emitToSocket(call.callerSocketId, 'call-rejected', { peerId: me });
    // The callee's other installations stop ringing.
    realtime.emitToUser(me, 'call-answered-elsewhere', { callerId: call.callerId, acceptedSocketId: socket.id });
  });

  socket.on('end-call', (raw: unknown) => {
    const me = socket.data.userId;
    const payload = parsePayload(endCallSchema, raw);
    if (!me || !payload) return;
    const call = registry.between(me, payload.targetUserId);
    if (!call) return;
    if (call.state === 'ringing') {
      // Only the caller cancels a ringing call; the callee refuses with "reject-call".
      if (call.callerId !== me) return;
      registry.remove(me, call.calleeId);
      stopRinging(call);
      return;
    }
    registry.remove(me, payload.targetUserId);
    realtime.emitToUser(payload.targetUserId, 'call-ended', { peerId: me });
  });

  socket.on('call-ping-update', (raw: unknown) => {
    const me = socket.data.userId;
    const payload = parsePayload(pingUpdateSchema, raw);
    if (!me || !payload || !registry.inAcceptedCall(me, payload.to)) return;
    realtime.emitToUser(payload.to, 'call-ping-update', { ...payload, from: me });
  });

  for (const event of CALL_RELAY_EVENTS) relay(socket, ctx, registry, event);
}

/**
 * A caller's connection that drops, or stops acting for the caller (token ran out, signed in as
 * someone else), takes its ringing calls with it; accepted calls go on.
 */
export function releaseCalls(ctx: ServiceContext, socketId: string): void {
  const registry = callRegistry(ctx);
  for (const call of registry.ringingFrom(socketId)) {
    registry.remove(call.callerId, call.calleeId);
    ctx.realtime.emitToUser(call.calleeId, 'call-timeout', { peerId: call.callerId });
  }
}

/** Relays an in-call event to the other party, only between the parties of an accepted call. */
function relay(socket: AppSocket, ctx: ServiceContext, registry: CallRegistry, event: CallRelayEventName): void {
  const schema: z.ZodType<{ to: string }> = relaySchemas[event];
  // Each relayed event keeps its own checked shape; the maps are typed per event name.
  const listen = socket.on.bind(socket) as (name: string, listener: (raw: unknown) => void) => void;
  const deliver = ctx.realtime.emitToUser.bind(ctx.realtime) as (userId: string, name: string, payload: object) => void;
  listen(event, (raw) => {
    const me = socket.data.userId;
    const payload = parsePayload(schema, raw);
    if (!me || !payload || !registry.inAcceptedCall(me, payload.to)) return;
    deliver(payload.to, event, { ...payload, from: me });
  });
}
