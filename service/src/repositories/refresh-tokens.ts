import type { Db } from '../db/database';

export interface RefreshTokenRow {
  token_hash: string;
  user_id: string;
  family_id: string;
  expires_at: number;
  used_at: number | null;
  created_at: number;
}

export type RotationResult =
  | { kind: 'rotated'; userId: string }
  | { kind: 'reused' }
  | { kind: 'invalid' };

export class RefreshTokensRepository {
  constructor(private readonly db: Db) {}

  insert(tokenHash: string, userId: string, familyId: string, expiresAt: number, now: number): void {
    this.db
      .prepare(
        `INSERT INTO refresh_tokens (token_hash, user_id, family_id, expires_at, created_at)
         VALUES (?, ?, ?, ?, ?)`,
      )
      .run(tokenHash, userId, familyId, expiresAt, now);
  }

  /**
   * Marks the presented token used and stores its successor in one step.
   * A token presented a second time revokes every token of its family, since
   * either the legitimate client or a thief now holds a stale copy.
   */
  rotate(oldHash: string, newHash: string, expiresAt: number, now: number): RotationResult {
    return this.db.transaction((): RotationResult => {
      this.db.prepare('DELETE FROM refresh_tokens WHERE expires_at <= ?').run(now);
      const row = this.db.prepare('SELECT * FROM refresh_tokens WHERE token_hash = ?').get(oldHash) as
        | RefreshTokenRow
        | undefined;
      if (!row) return { kind: 'invalid' };
      if (row.used_at !== null) {
        this.db.prepare('DELETE FROM refresh_tokens WHERE family_id = ?').run(row.family_id);
        return { kind: 'reused' };
      }
      this.db.prepare('UPDATE refresh_tokens SET used_at = ? WHERE token_hash = ?').run(now, oldHash);
      this.insert(newHash, row.user_id, row.family_id, expiresAt, now);
      return { kind: 'rotated', userId: row.user_id };
    })();
  }

  revokeFamilyOf(tokenHash: string): boolean {
    const row = this.db.prepare('SELECT family_id FROM refresh_tokens WHERE token_hash = ?').get(tokenHash) as
      | { family_id: string }
      | undefined;
    if (!row) return false;
    this.db.prepare('DELETE FROM refresh_tokens WHERE family_id = ?').run(row.family_id);
    return true;
  }
}
