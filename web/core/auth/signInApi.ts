/** Sign-in requests and the reading of their answers. */
import { api, serviceErrorText } from '../api';
import { userIdOf, type UserRecord } from '../types';

export interface SignInResult {
  user: UserRecord;
  token: string;
  refreshToken: string | null;
}

export type SignInMode = 'signIn' | 'signUp';

export interface Credentials {
  name: string;
  email: string;
  password: string;
}

export const NETWORK_ERROR_TEXT = 'Network error. Please try again.';
export const AUTH_FAILED_TEXT = 'Authentication failed';

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * The session in a sign-in answer (or a window message payload): a token and a user object
 * with an id; null otherwise. The user's id is put into `_id`.
 */
export function signInResultOf(body: unknown): SignInResult | null {
  if (!isRecord(body)) return null;
  const { token, user, refreshToken } = body;
  if (typeof token !== 'string' || !token || !isRecord(user)) return null;
  const id = userIdOf(user);
  if (!id) return null;
  return {
    user: { ...(user as UserRecord), _id: id },
    token,
    refreshToken: typeof refreshToken === 'string' && refreshToken ? refreshToken : null,
  };
}

/** The service's `error` text of a failed request when it is a string, else the fallback. */
export function requestErrorText(error: unknown, fallback: string): string {
  return serviceErrorText(error) ?? fallback;
}

/** Thrown when the service answered but the answer holds no session. */
export class NoSessionError extends Error {}

/** E-mail sign-in or registration; the e-mail and password are sent as typed. */
export async function signInWithPassword(
  mode: SignInMode,
  credentials: Credentials,
): Promise<SignInResult> {
  const { name, email, password } = credentials;
  const response =
    mode === 'signIn'
      ? await api.post('/api/auth/login', { email, password })
      : await api.post('/api/auth/register', { name, email, password });
  const result = signInResultOf(response.data);
  if (!result) throw new NoSessionError(AUTH_FAILED_TEXT);
  return result;
}

export async function signInWithGoogle(idToken: string): Promise<SignInResult> {
  const response = await api.post('/api/auth/google', { idToken });
  const result = signInResultOf(response.data);
  if (!result) throw new NoSessionError('Sign-in failed');
  return result;
}
