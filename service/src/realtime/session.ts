import type { AuthenticateAck, PingPayload } from '@velmora/contract';
import { z } from 'zod';
import type { ServiceContext } from '../context';
import { ErrorText } from '../http/errors';
import { parsePayload } from './payloads';
import type { AppSocket } from './types';

// A bare user id (the client's form when it holds no token) proves nothing: only the token counts.
const authenticatePayload = z.object({ token: z.string() });
const pingPayload = z.object({ timestamp: z.number().finite() }) satisfies z.ZodType<PingPayload>;

const OPEN_EVENTS = new Set(['authenticate']);

/**
 * Core handlers of every connection: "authenticate" binds it to a user, and
 * no other event is handled until that happened.
 */
export function registerSessionHandlers(socket: AppSocket, ctx: ServiceContext): void {
  const { realtime, repositories, accessTokens } = ctx;

  socket.use(([event], next) => {
    if (OPEN_EVENTS.has(event) || socket.data.userId) {
      next();
      return;
    }
    socket.emit('auth-error', { error: ErrorText.authRequired });
  });

  socket.on('authenticate', async (payload: unknown, ack?: unknown) => {
    const reply = (result: AuthenticateAck) => {
      if (typeof ack === 'function') ack(result);
    };
    const fail = (error: string) => {
      socket.emit('auth-error', { error });
      reply({ ok: false, error });
    };
    const token = parsePayload(authenticatePayload, payload)?.token ?? '';
    if (token === '') {
      fail(ErrorText.authRequired);
      return;
    }
    const userId = await accessTokens.verify(token);
    const user = userId ? repositories.users.findById(userId) : undefined;
    if (!user || !socket.connected) {
      fail(ErrorText.invalidToken);
      return;
    }
    if (socket.data.userId !== user.id) {
      if (socket.data.userId) leave(socket, ctx);
      realtime.attach(socket, user.id, user.status);
    }
    socket.emit('onlineUsers', realtime.onlineUsers(user.id));
    reply({ ok: true, userId: user.id });
  });

  socket.on('ping-request', (payload: unknown) => {
    const ping = parsePayload(pingPayload, payload);
    if (ping) socket.emit('pong-response', { timestamp: ping.timestamp });
  });

  socket.on('disconnect', () => leave(socket, ctx));
}

function leave(socket: AppSocket, ctx: ServiceContext): void {
  const userId = socket.data.userId;
  if (!userId) return;
  const now = new Date().toISOString();
  if (ctx.realtime.detach(socket, now)) ctx.repositories.users.setLastSeen(userId, now);
}
