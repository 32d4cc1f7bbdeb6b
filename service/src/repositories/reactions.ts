import { statement, type Db } from '../db/database';

/** What a reaction toggle did: given, taken back, or refused because the user holds the most allowed. */
export type ReactionToggle = 'added' | 'removed' | 'full';

/** The reaction tables of direct and group messages, which share one shape. */
export type ReactionTable = 'message_reactions' | 'group_message_reactions';

/** Adds the reaction, or takes it back when the user had already given it; at most `maxPerUser` distinct. */
export function toggleReaction(
  db: Db,
  table: ReactionTable,
  messageId: string,
  userId: string,
  emoji: string,
  maxPerUser: number,
): ReactionToggle {
  return db.transaction((): ReactionToggle => {
    const removed = statement(db, `DELETE FROM ${table} WHERE message_id = ? AND user_id = ? AND emoji = ?`).run(
      messageId,
      userId,
      emoji,
    ).changes;
    if (removed > 0) return 'removed';
    const held = statement(db, `SELECT COUNT(*) AS n FROM ${table} WHERE message_id = ? AND user_id = ?`).get(
      messageId,
      userId,
    ) as { n: number };
    if (held.n >= maxPerUser) return 'full';
    statement(db, `INSERT INTO ${table} (message_id, user_id, emoji, created_at) VALUES (?, ?, ?, ?)`).run(
      messageId,
      userId,
      emoji,
      new Date().toISOString(),
    );
    return 'added';
  })();
}

/** How many users hold this reaction on the message now. */
export function reactionCount(db: Db, table: ReactionTable, messageId: string, emoji: string): number {
  return (
    statement(db, `SELECT COUNT(*) AS n FROM ${table} WHERE message_id = ? AND emoji = ?`).get(messageId, emoji) as {
      n: number;
    }
  ).n;
}
