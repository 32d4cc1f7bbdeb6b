import { jwtVerify, SignJWT } from 'jose';

const ISSUER = 'velmora-service';
const AUDIENCE = 'velmora-client';

/** What a valid access token says. */
export interface AccessClaims {
  userId: string;
  /** The sign-in session (refresh chain) the token belongs to; null for tokens issued before sessions were named. */
  sessionId: string | null;
  /** Milliseconds since the epoch. */
  expiresAt: number;
}

/** Short-lived signed access tokens; the web interface reads only their `exp`. */
export class AccessTokens {
  constructor(
    private readonly secret: Uint8Array,
    private readonly ttlSeconds: number,
  ) {}

  issue(userId: string, sessionId: string): Promise<string> {
    const now = Math.floor(Date.now() / 1000);
    return new SignJWT({ sid: sessionId })
      .setProtectedHeader({ alg: 'HS256', typ: 'JWT' })
      .setSubject(userId)
      .setIssuer(ISSUER)
      .setAudience(AUDIENCE)
      .setIssuedAt(now)
      .setExpirationTime(now + this.ttlSeconds)
      .sign(this.secret);
  }

  /** The claims of a valid, unexpired token, else null. */
  async verify(token: string): Promise<AccessClaims | null> {
    try {
      const { payload } = await jwtVerify(token, this.secret, {
        issuer: ISSUER,
        audience: AUDIENCE,
        algorithms: ['HS256'],
        requiredClaims: ['sub', 'exp'],
      });
      if (typeof payload.sub !== 'string' || payload.sub === '' || typeof payload.exp !== 'number') return null;
      return {
        userId: payload.sub,
        sessionId: typeof payload.sid === 'string' && payload.sid !== '' ? payload.sid : null,
        expiresAt: payload.exp * 1000,
      };
    } catch {
      return null;
    }
  }
}
