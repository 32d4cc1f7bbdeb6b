import { statement, type Db } from '../db/database';

export class BridgeSignInsRepository {
  constructor(private readonly db: Db) {}

  /** Records a completed browser sign-in; false when the bridge id was already used. */
  complete(bridgeId: string, userId: string, expiresAt: number, now: number): boolean {
    return this.db.transaction(() => {
      statement(this.db, 'DELETE FROM bridge_sign_ins WHERE expires_at <= ?').run(now);
      const result = statement(
        this.db,
        'INSERT OR IGNORE INTO bridge_sign_ins (bridge_id, user_id, expires_at) VALUES (?, ?, ?)',
      ).run(bridgeId, userId, expiresAt);
      return result.changes === 1;
    })();
  }

  /** Hands a completed sign-in out once: returns its user id the first time only. */
  claim(bridgeId: string, now: number): string | null {
    return this.db.transaction(() => {
      const row = statement(
        this.db,
        'SELECT user_id FROM bridge_sign_ins WHERE bridge_id = ? AND claimed_at IS NULL AND expires_at > ?',
      ).get(bridgeId, now) as { user_id: string } | undefined;
      if (!row) return null;
      statement(this.db, 'UPDATE bridge_sign_ins SET claimed_at = ? WHERE bridge_id = ?').run(now, bridgeId);
      return row.user_id;
    })();
  }
}
