// Sign-in, registration, token renewal, sign-out and the desktop-bridge poll.
import type { UserRecord } from './users';

/** POST "/api/auth/login". */
export interface LoginRequest {
  email: string;
  password: string;
}

/** POST "/api/auth/register". */
export interface RegisterRequest {
  name: string;
  email: string;
  password: string;
}

/** POST "/api/auth/google": the credential of the Google identity button. */
export interface GoogleSignInRequest {
  idToken: string;
}

/** POST "/api/auth/refresh" and POST "/api/auth/logout". */
export interface RefreshRequest {
  refreshToken: string;
}

/** POST "/api/auth/complete-profile". */
export interface CompleteProfileRequest {
  name: string;
}

/** Every sign-in answer: register, login, Google. */
export interface SignInAnswer {
  success: true;
  token: string;
  refreshToken: string;
  user: UserRecord;
}

export interface RefreshAnswer {
  success: true;
  token: string;
  refreshToken: string;
}

/** GET "/api/auth/desktop-bridge/poll?bridgeId=". */
export type BridgePollAnswer =
  | { ok: true; token: string; refreshToken: string; user: UserRecord }
  | { ok: false; error?: string };
