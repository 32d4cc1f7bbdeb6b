import { createHash, randomBytes, randomUUID } from 'node:crypto';
import type { RefreshTokensRepository } from '../repositories/refresh-tokens';
import type { AccessTokens } from './access-tokens';

export interface SessionTokens {
  token: string;
  refreshToken: string;
}

function hashToken(token: string): string {
  return createHash('sha256').update(token).digest('hex');
}

function newRefreshToken(): string {
  return randomBytes(32).toString('base64url');
}

/** Access tokens plus rotating, opaque refresh tokens stored only as hashes. */
export class Sessions {
  constructor(
    private readonly accessTokens: AccessTokens,
    private readonly refreshTokens: RefreshTokensRepository,
    private readonly refreshTtlSeconds: number,
  ) {}

  async start(userId: string): Promise<SessionTokens> {
    const refreshToken = newRefreshToken();
    const now = Date.now();
    this.refreshTokens.insert(hashToken(refreshToken), userId, randomUUID(), now + this.refreshTtlSeconds * 1000, now);
    return { token: await this.accessTokens.issue(userId), refreshToken };
  }

  /** Exchanges a refresh token for a new pair; the presented one is spent either way. */
  async rotate(refreshToken: string): Promise<(SessionTokens & { userId: string }) | null> {
    const next = newRefreshToken();
    const now = Date.now();
    const result = this.refreshTokens.rotate(
      hashToken(refreshToken),
      hashToken(next),
      now + this.refreshTtlSeconds * 1000,
      now,
    );
    if (result.kind !== 'rotated') return null;
    return { userId: result.userId, token: await this.accessTokens.issue(result.userId), refreshToken: next };
  }

  end(refreshToken: string): void {
    this.refreshTokens.revokeFamilyOf(hashToken(refreshToken));
  }
}
