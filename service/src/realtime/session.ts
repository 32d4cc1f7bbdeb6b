import type { AuthenticateAck } from '../contract/events';
import type { ServiceContext } from '../context';
import { ErrorText } from '../http/errors';
import type { AppSocket } from './types';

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
    socket.emit('auth-error', { error: ErrorText.authRequired.tr });
  });

  socket.on('authenticate', async (payload, ack) => {
    const reply = (result: AuthenticateAck) => {
      if (typeof ack === 'function') ack(result);
    };
    const fail = (error: string) => {
      socket.emit('auth-error', { error });
      reply({ ok: false, error });
    };
    // A bare user id (the client's form when it holds no token) proves nothing.
    const token =
      typeof payload === 'object' && payload !== null && typeof payload.token === 'string' ? payload.token : '';
    if (token === '') {
      fail(ErrorText.authRequired.tr);
      return;
    }
    const userId = await accessTokens.verify(token);
    const user = userId ? repositories.users.findById(userId) : undefined;
    if (!user || !socket.connected) {
      fail(ErrorText.invalidToken.tr);
      return;
    }
    if (socket.data.userId !== user.id) {
      if (socket.data.userId) leave(socket, ctx);
      realtime.attach(socket, user.id, user.status);
    }
    socket.emit('onlineUsers', realtime.onlineUsers(user.id));
    reply({ ok: true, userId: user.id });
  });

  socket.on('ping-request', (payload) => {
    const timestamp = (payload as { timestamp?: unknown } | null)?.timestamp;
    if (typeof timestamp !== 'number' || !Number.isFinite(timestamp)) return;
    socket.emit('pong-response', { timestamp });
  });

  socket.on('disconnect', () => leave(socket, ctx));
}

function leave(socket: AppSocket, ctx: ServiceContext): void {
  const userId = socket.data.userId;
  if (!userId) return;
  const now = new Date().toISOString();
  if (ctx.realtime.detach(socket, now)) ctx.repositories.users.setLastSeen(userId, now);
}
