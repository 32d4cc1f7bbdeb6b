import type { ServiceContext } from '../context';
import type { AppSocket } from './types';

export interface RelayOptions {
  /** The payload member naming the receiving user ("to", "targetUserId", "receiverId", ...). */
  targetField: string;
  /** Extra permission check (friendship, call state, group membership). */
  allow?: (senderId: string, targetId: string, payload: Record<string, unknown>) => boolean;
}

/**
 * Forwards an event from a connection to every connection of the user the
 * payload names. The sender is always the connection's own user: a `from` in
 * the payload is overwritten, never passed on.
 */
export function relayFromSocket(
  ctx: ServiceContext,
  socket: AppSocket,
  event: string,
  payload: unknown,
  options: RelayOptions,
): boolean {
  const senderId = socket.data.userId;
  if (!senderId || typeof payload !== 'object' || payload === null || Array.isArray(payload)) return false;
  const fields = payload as Record<string, unknown>;
  const targetId = fields[options.targetField];
  if (typeof targetId !== 'string' || targetId === '' || targetId.length > 100) return false;
  if (options.allow && !options.allow(senderId, targetId, fields)) return false;
  ctx.realtime.emitToUser(targetId, event, { ...fields, from: senderId });
  return true;
}

/** Registers a plain relay for an event name on a connection. */
export function onRelay(ctx: ServiceContext, socket: AppSocket, event: string, options: RelayOptions): void {
  (socket as unknown as { on(event: string, listener: (payload: unknown) => void): void }).on(event, (payload) => {
    relayFromSocket(ctx, socket, event, payload, options);
  });
}
