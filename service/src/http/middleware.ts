import express, { type Request, type RequestHandler, type Response } from 'express';
import type { AccessClaims } from '../auth/access-tokens';
import type { ServiceContext } from '../context';
import type { UserRow } from '../repositories/users';
import { budgetedJsonBody } from './bodies';
import { ErrorText, HttpError } from './errors';

/** Small JSON bodies; media uploads use `mediaJsonBody`. */
export const jsonBody = express.json({ limit: '64kb', strict: true, type: 'application/json' });

/** Base64 media: 5 MB of data is about 6.7 MB of text. */
export const mediaJsonBody = budgetedJsonBody(8 * 1024 * 1024);

export const formBody = express.urlencoded({ limit: '16kb', extended: false });

/** The signed-in user that `requireUser` attached. */
export function currentUser(res: Response): UserRow {
  const user = res.locals.user as UserRow | undefined;
  if (!user) throw new HttpError(401, ErrorText.authRequired);
  return user;
}

function bearerToken(req: Request): string | null {
  const header = req.headers.authorization;
  if (typeof header !== 'string') return null;
  const match = /^Bearer\s+(\S+)$/i.exec(header.trim());
  return match ? match[1] : null;
}

/**
 * The user and session of a valid access token whose session has not ended (signed out, or
 * revoked after a replayed refresh token); null otherwise. Used for REST and realtime alike.
 */
export async function authenticateToken(
  ctx: ServiceContext,
  token: string,
): Promise<{ user: UserRow; claims: AccessClaims } | null> {
  const claims = await ctx.accessTokens.verify(token);
  if (!claims) return null;
  if (claims.sessionId !== null && !ctx.sessions.isActive(claims.sessionId)) return null;
  const user = ctx.repositories.users.findById(claims.userId);
  return user ? { user, claims } : null;
}

/** Every call except sign-in needs a valid access token of an existing user. */
export function requireUser(ctx: ServiceContext): RequestHandler {
  return async (req, res, next) => {
    const token = bearerToken(req);
    if (!token) throw new HttpError(401, ErrorText.authRequired);
    const session = await authenticateToken(ctx, token);
    if (!session) throw new HttpError(401, ErrorText.invalidToken);
    res.locals.user = session.user;
    res.locals.sessionId = session.claims.sessionId;
    next();
  };
}

/** The bearer token's session, when the request carries a valid one (sign-out). */
export async function optionalSession(ctx: ServiceContext, req: Request): Promise<string | null> {
  const token = bearerToken(req);
  const session = token ? await authenticateToken(ctx, token) : null;
  return session?.claims.sessionId ?? null;
}

const SENDER_FIELDS = ['from', 'senderId'] as const;

/**
 * The acting user is always the token's user. A body that names somebody else
 * as its sender is refused rather than silently corrected, so a forged request
 * changes nothing.
 */
export const refuseForgedSender: RequestHandler = (req, res, next) => {
  const user = res.locals.user as UserRow | undefined;
  const body = req.body as Record<string, unknown> | undefined;
  if (user && body && typeof body === 'object' && !Array.isArray(body)) {
    for (const field of SENDER_FIELDS) {
      if (body[field] !== undefined && body[field] !== user.id) throw new HttpError(403, ErrorText.forgedSender);
    }
  }
  next();
};

/** Client address for rate limits; the service is reached directly, never through a proxy. */
export function clientAddress(req: Request): string {
  return req.socket.remoteAddress ?? 'unknown';
}
