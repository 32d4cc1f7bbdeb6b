import type { Request } from 'express';
import { verifyPassword } from '../auth/passwords';
import type { SignInAnswer } from '@velmora/contract';
import type { ServiceContext } from '../context';
import { ErrorText, HttpError, tooMany } from '../http/errors';
import { clientAddress } from '../http/middleware';
import { toUserRecord, type UserRow } from '../repositories/users';

/** A bridge id is a version-4 UUID made by the client for one sign-in attempt. */
export const BRIDGE_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

export function bridgeIdOf(value: unknown): string {
  if (typeof value !== 'string' || !BRIDGE_ID.test(value)) throw new HttpError(400, ErrorText.invalidBridgeId);
  return value.toLowerCase();
}

/** Every sign-in and registration request counts against its address's ceiling. */
export function countSignInAttempt(ctx: ServiceContext, req: Request): void {
  const wait = ctx.signInLimiter.admit(clientAddress(req));
  if (wait > 0) throw tooMany(ErrorText.tooManyAttempts, wait);
}

/**
 * Checks e-mail and password. Repeated failures slow down further tries of that account from
 * that address (and of any account from an address that tries many); nobody is locked out.
 */
export async function checkPassword(ctx: ServiceContext, req: Request, email: string, password: string): Promise<UserRow> {
  const { signInLimiter, repositories } = ctx;
  const address = clientAddress(req);
  const wait = signInLimiter.waitBeforeTry(email, address);
  if (wait > 0) throw tooMany(ErrorText.tooManyAttempts, wait);
  const user = repositories.users.findByEmail(email);
  if (!(await verifyPassword(password, user?.password_hash ?? null)) || !user) {
    signInLimiter.recordFailure(email, address);
    throw new HttpError(401, ErrorText.invalidCredentials);
  }
  signInLimiter.recordSuccess(email, address);
  return user;
}

export async function signInAnswer(ctx: ServiceContext, user: UserRow): Promise<SignInAnswer> {
  const tokens = await ctx.sessions.start(user.id);
  return { success: true, ...tokens, user: toUserRecord(user) };
}
