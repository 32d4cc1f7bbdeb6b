import { createHash, randomBytes, randomUUID } from 'node:crypto';
import type { RefreshTokensRepository } from '../repositories/refresh-tokens';
import type { AccessTokens } from './access-tokens';

export interface SessionTokens {
  token: string;
  refreshToken: string;
}

export interface SessionSettings {
  refreshTtlSeconds: number;
  /** How long a just-rotated refresh token may be exchanged again (two windows, a retried request). */
  reuseGraceSeconds: number;
}

function hashToken(token: string): string {
  return createHash('sha256').update(token).digest('hex');
}

function newRefreshToken(): string {
  return randomBytes(32).toString('base64url');
}

/**
 * A session is one chain of rotating, opaque refresh tokens (stored only as hashes); its id is
 * carried by every access token issued in it, so that ending the chain ends the access too.
 */
export class Sessions {
  private readonly endedListeners: ((sessionId: string) => void)[] = [];

  constructor(
    private readonly accessTokens: AccessTokens,
    private readonly refreshTokens: RefreshTokensRepository,
    private readonly settings: SessionSettings,
  ) {}

  /** Runs when a session ends: sign-out, or a replayed refresh token. */
  onEnded(listener: (sessionId: string) => void): void {
    this.endedListeners.push(listener);
  }

  async start(userId: string): Promise<SessionTokens> {
    const refreshToken = newRefreshToken();
    const sessionId = randomUUID();
    const now = Date.now();
    this.refreshTokens.insert(hashToken(refreshToken), userId, sessionId, now + this.settings.refreshTtlSeconds * 1000, now);
    return { token: await this.accessTokens.issue(userId, sessionId), refreshToken };
  }

  /**
   * Exchanges a refresh token for a new pair; the presented one is spent. Presented again within
   * the grace it yields another pair of the same session; later, it ends the session.
   */
  async rotate(refreshToken: string): Promise<(SessionTokens & { userId: string }) | null> {
    const next = newRefreshToken();
    const now = Date.now();
    const result = this.refreshTokens.rotate(hashToken(refreshToken), hashToken(next), {
      expiresAt: now + this.settings.refreshTtlSeconds * 1000,
      now,
      reuseGraceMs: this.settings.reuseGraceSeconds * 1000,
    });
    if (result.kind === 'reused') this.ended(result.sessionId);
    if (result.kind !== 'rotated') return null;
    return {
      userId: result.userId,
      token: await this.accessTokens.issue(result.userId, result.sessionId),
      refreshToken: next,
    };
  }

  /** Ends the session of a refresh token (sign-out). */
  end(refreshToken: string): void {
    const sessionId = this.refreshTokens.revokeFamilyOf(hashToken(refreshToken));
    if (sessionId) this.ended(sessionId);
  }

  /** Ends a session by its id (sign-out with the access token of the session). */
  endById(sessionId: string): void {
    if (this.refreshTokens.revokeFamily(sessionId)) this.ended(sessionId);
  }

  /** Whether the session can still be renewed; access tokens of an ended session are refused. */
  isActive(sessionId: string): boolean {
    return this.refreshTokens.familyActive(sessionId, Date.now());
  }

  private ended(sessionId: string): void {
    for (const listener of this.endedListeners) {
      try {
        listener(sessionId);
      } catch (error) {
        console.error('[service] session end listener failed:', error);
      }
    }
  }
}
