import { statement, type Db } from '../db/database';

export interface RefreshTokenRow {
  token_hash: string;
  user_id: string;
  family_id: string;
  expires_at: number;
  used_at: number | null;
  created_at: number;
}

export type RotationResult =
  { kind: 'rotated'; userId: string; sessionId: string } | { kind: 'reused'; sessionId: string } | { kind: 'invalid' };

export interface RotationTimes {
  /** Expiry of the successor. */
  expiresAt: number;
  now: number;
  /** How long after its use a spent token may still be exchanged. */
  reuseGraceMs: number;
}

export class RefreshTokensRepository {
  constructor(private readonly db: Db) {}

  insert(tokenHash: string, userId: string, familyId: string, expiresAt: number, now: number): void {
    statement(
      this.db,
      `INSERT INTO refresh_tokens (token_hash, user_id, family_id, expires_at, created_at)
         VALUES (?, ?, ?, ?, ?)`,
    ).run(tokenHash, userId, familyId, expiresAt, now);
  }

  /**
   * Marks the presented token used and stores its successor in one step. A token presented again
   * shortly after its use (two windows refreshing at once, a retry after a lost answer) gets a
   * successor of its own in the same family; presented later, it revokes every token of its
   * family, since either the legitimate client or a thief now holds a stale copy.
   */
  rotate(oldHash: string, newHash: string, times: RotationTimes): RotationResult {
    const { expiresAt, now, reuseGraceMs } = times;
    return this.db.transaction((): RotationResult => {
      statement(this.db, 'DELETE FROM refresh_tokens WHERE expires_at <= ?').run(now);
      const row = statement(this.db, 'SELECT * FROM refresh_tokens WHERE token_hash = ?').get(oldHash) as
        RefreshTokenRow | undefined;
      if (!row) return { kind: 'invalid' };
      if (row.used_at !== null && now - row.used_at >= reuseGraceMs) {
        statement(this.db, 'DELETE FROM refresh_tokens WHERE family_id = ?').run(row.family_id);
        return { kind: 'reused', sessionId: row.family_id };
      }
      if (row.used_at === null)
        statement(this.db, 'UPDATE refresh_tokens SET used_at = ? WHERE token_hash = ?').run(now, oldHash);
      this.insert(newHash, row.user_id, row.family_id, expiresAt, now);
      return { kind: 'rotated', userId: row.user_id, sessionId: row.family_id };
    })();
  }

  /** Whether the family still holds a token that can be exchanged. */
  familyActive(familyId: string, now: number): boolean {
    return (
      statement(
        this.db,
        'SELECT 1 FROM refresh_tokens WHERE family_id = ? AND expires_at > ? AND used_at IS NULL LIMIT 1',
      ).get(familyId, now) !== undefined
    );
  }

  revokeFamily(familyId: string): boolean {
    return statement(this.db, 'DELETE FROM refresh_tokens WHERE family_id = ?').run(familyId).changes > 0;
  }

  /** Revokes the family of a token; returns the family id, or null for an unknown token. */
  revokeFamilyOf(tokenHash: string): string | null {
    const row = statement(this.db, 'SELECT family_id FROM refresh_tokens WHERE token_hash = ?').get(tokenHash) as
      { family_id: string } | undefined;
    if (!row) return null;
    this.revokeFamily(row.family_id);
    return row.family_id;
  }
}
