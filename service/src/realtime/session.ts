import type { AuthenticateAck, PingPayload } from '@velmora/contract';
import { z } from 'zod';
import type { ServiceContext } from '../context';
import { ErrorText } from '../http/errors';
import { authenticateToken } from '../http/middleware';
import { installBudgets } from './budgets';
import { parsePayload } from './payloads';
import type { AppSocket } from './types';

// A bare user id (the client's form when it holds no token) proves nothing: only the token counts.
const authenticatePayload = z.object({ token: z.string() });
const pingPayload = z.object({ timestamp: z.number().finite() }) satisfies z.ZodType<PingPayload>;

const OPEN_EVENTS = new Set(['authenticate']);

/** setTimeout cannot wait longer than this (about 24 days); a longer wait is taken in steps. */
const MAX_TIMER_MS = 2 ** 31 - 1;

/**
 * Core handlers of every connection. "authenticate" binds it to a user and a sign-in session,
 * and no other event is handled until that happened. The binding lasts as long as the token:
 * when it runs out the connection gets "auth-error" and receives nothing until it authenticates
 * again; a connection that stays unauthenticated for the grace period is closed, and so is every
 * connection of a session that ends (sign-out).
 */
export function registerSessionHandlers(socket: AppSocket, ctx: ServiceContext): void {
  const { realtime } = ctx;
  installBudgets(socket, ctx);
  const graceMs = ctx.settings.socketAuthGraceSeconds * 1000;
  let graceTimer: NodeJS.Timeout | undefined;
  let expiryTimer: NodeJS.Timeout | undefined;

  const startGrace = () => {
    clearTimeout(graceTimer);
    graceTimer = setTimeout(() => {
      if (!socket.data.userId) socket.disconnect(true);
    }, graceMs);
  };
  const watchExpiry = (expiresAt: number) => {
    clearTimeout(expiryTimer);
    const wait = expiresAt - Date.now();
    if (wait > MAX_TIMER_MS) {
      expiryTimer = setTimeout(() => watchExpiry(expiresAt), MAX_TIMER_MS);
      return;
    }
    expiryTimer = setTimeout(() => {
      realtime.suspend(socket);
      socket.emit('auth-error', { error: ErrorText.invalidToken.tr });
      startGrace();
    }, Math.max(0, wait));
  };
  startGrace();

  socket.use(([event], next) => {
    if (OPEN_EVENTS.has(event) || socket.data.userId) {
      next();
      return;
    }
    socket.emit('auth-error', { error: ErrorText.authRequired.tr });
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
      fail(ErrorText.authRequired.tr);
      return;
    }
    const session = await authenticateToken(ctx, token);
    if (!session || !socket.connected) {
      fail(ErrorText.invalidToken.tr);
      return;
    }
    const { user, claims } = session;
    if (socket.data.presenceOf && socket.data.presenceOf !== user.id) leave(socket, ctx);
    realtime.attach(socket, user.id, user.status, claims.sessionId);
    clearTimeout(graceTimer);
    watchExpiry(claims.expiresAt);
    socket.emit('onlineUsers', realtime.onlineUsers(user.id));
    reply({ ok: true, userId: user.id });
  });

  socket.on('ping-request', (payload: unknown) => {
    const ping = parsePayload(pingPayload, payload);
    if (ping) socket.emit('pong-response', { timestamp: ping.timestamp });
  });

  socket.on('disconnect', () => {
    clearTimeout(graceTimer);
    clearTimeout(expiryTimer);
    leave(socket, ctx);
  });
}

function leave(socket: AppSocket, ctx: ServiceContext): void {
  const userId = socket.data.presenceOf;
  if (!userId) return;
  const now = new Date().toISOString();
  if (ctx.realtime.detach(socket, now)) ctx.repositories.users.setLastSeen(userId, now);
}
