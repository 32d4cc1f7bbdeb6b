import { createRemoteJWKSet, jwtVerify, type JWTPayload } from 'jose';
import { withoutUnsafeCharacters } from '../http/schemas';

export interface GoogleIdentity {
  sub: string;
  email: string;
  name: string;
  picture: string | null;
}

export type GoogleCheck =
  | { ok: true; identity: GoogleIdentity }
  | { ok: false; reason: 'invalid' | 'unavailable' };

const GOOGLE_KEYS = new URL('https://www.googleapis.com/oauth2/v3/certs');
const GOOGLE_ISSUERS = ['https://accounts.google.com', 'accounts.google.com'];

/** Checks a Google identity token's signature, issuer and audience (our client id). */
export class GoogleVerifier {
  private readonly keys = createRemoteJWKSet(GOOGLE_KEYS, { timeoutDuration: 5000 });

  constructor(private readonly clientId: string) {}

  async verify(idToken: string): Promise<GoogleCheck> {
    let payload: JWTPayload;
    try {
      ({ payload } = await jwtVerify(idToken, this.keys, {
        issuer: GOOGLE_ISSUERS,
        audience: this.clientId,
        algorithms: ['RS256'],
      }));
    } catch (error) {
      // jose marks every token fault with a code; a failed key download has none (or a time-out code).
      const code = (error as { code?: string }).code;
      const unreachable = code === undefined || code === 'ERR_JWKS_TIMEOUT';
      return { ok: false, reason: unreachable ? 'unavailable' : 'invalid' };
    }
    const email = typeof payload.email === 'string' ? payload.email.trim().toLowerCase() : '';
    if (typeof payload.sub !== 'string' || email === '' || payload.email_verified !== true) {
      return { ok: false, reason: 'invalid' };
    }
    return {
      ok: true,
      identity: {
        sub: payload.sub,
        email,
        name: typeof payload.name === 'string' ? withoutUnsafeCharacters(payload.name).trim().slice(0, 80) : '',
        picture: typeof payload.picture === 'string' && payload.picture.startsWith('https://') ? payload.picture : null,
      },
    };
  }
}
