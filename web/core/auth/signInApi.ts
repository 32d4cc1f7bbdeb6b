/** Sign-in requests and the reading of their answers. */
import type {
  GoogleSignInRequest,
  LoginRequest,
  RegisterRequest,
  SignInAnswer,
} from '@velmora/contract';
import { api, serviceErrorText } from '../api';
import type { UserRecord } from '../types';
import { record, userIdOf, wire } from '../wire';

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

/**
 * The session in a sign-in answer (or a window message payload): a token and a user object
 * with an id; null otherwise. The user's id is put into `_id`.
 */
export function signInResultOf(body: unknown): SignInResult | null {
  const { token, user, refreshToken } = wire<SignInAnswer>(body);
  const fields = record(user);
  const id = userIdOf(fields);
  if (typeof token !== 'string' || !token || !id) return null;
  return {
    user: { ...(fields as UserRecord), _id: id },
    token,
    refreshToken: typeof refreshToken === 'string' && refreshToken ? refreshToken : null,
  };
}

/** The service's `error` text of a failed request when it is a string, else the fallback. */
export function requestErrorText(error: unknown, fallback: string): string {
  return serviceErrorText(error) ?? fallback;
}

// A refused sign-in is a wrong password or credential, never a reason to sign out.
const SIGN_IN = { signIn: true } as const;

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
      ? await api.post('/api/auth/login', { email, password } satisfies LoginRequest, SIGN_IN)
      : await api.post(
          '/api/auth/register',
          { name, email, password } satisfies RegisterRequest,
          SIGN_IN,
        );
  const result = signInResultOf(response.data);
  if (!result) throw new NoSessionError(AUTH_FAILED_TEXT);
  return result;
}

export async function signInWithGoogle(idToken: string): Promise<SignInResult> {
  const response = await api.post(
    '/api/auth/google',
    { idToken } satisfies GoogleSignInRequest,
    SIGN_IN,
  );
  const result = signInResultOf(response.data);
  if (!result) throw new NoSessionError('Sign-in failed');
  return result;
}
