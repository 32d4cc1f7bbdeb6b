import { statement, type Db } from '../db/database';
import type { RelationshipStatus } from '@velmora/contract';
import type { UserRow } from './users';

/** Friend requests, friendships and blocks between users. */
export class RelationshipsRepository {
  constructor(private readonly db: Db) {}

  areFriends(a: string, b: string): boolean {
    return statement(this.db, 'SELECT 1 FROM friendships WHERE user_id = ? AND friend_id = ?').get(a, b) !== undefined;
  }

  hasRequest(senderId: string, receiverId: string): boolean {
    return (
      statement(this.db, 'SELECT 1 FROM friend_requests WHERE sender_id = ? AND receiver_id = ?').get(
        senderId,
        receiverId,
      ) !== undefined
    );
  }

  hasBlocked(blockerId: string, blockedId: string): boolean {
    return (
      statement(this.db, 'SELECT 1 FROM blocks WHERE blocker_id = ? AND blocked_id = ?').get(blockerId, blockedId) !==
      undefined
    );
  }

  /** A block in either direction ends every contact between the two. */
  blockedEitherWay(a: string, b: string): boolean {
    return this.hasBlocked(a, b) || this.hasBlocked(b, a);
  }

  /** Everyone the user blocked or was blocked by. */
  blockedEitherWaySet(userId: string): Set<string> {
    const rows = statement(
      this.db,
      'SELECT blocked_id AS id FROM blocks WHERE blocker_id = ? UNION SELECT blocker_id FROM blocks WHERE blocked_id = ?',
    ).all(userId, userId) as { id: string }[];
    return new Set(rows.map((r) => r.id));
  }

  /** The other user as the viewer sees the relationship. */
  statusOf(viewerId: string, otherId: string): RelationshipStatus {
    if (this.blockedEitherWay(viewerId, otherId)) return 'blocked';
    if (this.areFriends(viewerId, otherId)) return 'friend';
    if (this.hasRequest(viewerId, otherId)) return 'pending-sent';
    if (this.hasRequest(otherId, viewerId)) return 'pending-received';
    return 'none';
  }

  addRequest(senderId: string, receiverId: string): void {
    statement(this.db, 'INSERT INTO friend_requests (sender_id, receiver_id, created_at) VALUES (?, ?, ?)').run(
      senderId,
      receiverId,
      new Date().toISOString(),
    );
  }

  /** Removes a pending request; false when there was none. */
  deleteRequest(senderId: string, receiverId: string): boolean {
    return (
      statement(this.db, 'DELETE FROM friend_requests WHERE sender_id = ? AND receiver_id = ?').run(
        senderId,
        receiverId,
      ).changes > 0
    );
  }

  /** Turns the pending request into a friendship in one step; false when no request was pending. */
  accept(senderId: string, receiverId: string): boolean {
    return this.db.transaction(() => {
      if (!this.deleteRequest(senderId, receiverId)) return false;
      this.deleteRequest(receiverId, senderId);
      const now = new Date().toISOString();
      const insert = statement(
        this.db,
        'INSERT OR IGNORE INTO friendships (user_id, friend_id, created_at) VALUES (?, ?, ?)',
      );
      insert.run(senderId, receiverId, now);
      insert.run(receiverId, senderId, now);
      return true;
    })();
  }

  /** Ends a friendship; false when there was none. */
  unfriend(a: string, b: string): boolean {
    return (
      statement(
        this.db,
        'DELETE FROM friendships WHERE (user_id = ? AND friend_id = ?) OR (user_id = ? AND friend_id = ?)',
      ).run(a, b, b, a).changes > 0
    );
  }

  /** Blocks and ends everything else between the two; reports what ended. */
  block(blockerId: string, blockedId: string): { wereFriends: boolean; requestsEnded: boolean } {
    return this.db.transaction(() => {
      statement(this.db, 'INSERT INTO blocks (blocker_id, blocked_id, created_at) VALUES (?, ?, ?)').run(
        blockerId,
        blockedId,
        new Date().toISOString(),
      );
      const wereFriends = this.unfriend(blockerId, blockedId);
      const sent = this.deleteRequest(blockerId, blockedId);
      const received = this.deleteRequest(blockedId, blockerId);
      return { wereFriends, requestsEnded: sent || received };
    })();
  }

  unblock(blockerId: string, blockedId: string): boolean {
    return (
      statement(this.db, 'DELETE FROM blocks WHERE blocker_id = ? AND blocked_id = ?').run(blockerId, blockedId)
        .changes > 0
    );
  }

  friendsOf(userId: string): UserRow[] {
    return statement(
      this.db,
      `SELECT u.* FROM friendships f JOIN users u ON u.id = f.friend_id
         WHERE f.user_id = ? ORDER BY u.name COLLATE NOCASE, u.id`,
    ).all(userId) as UserRow[];
  }

  friendIds(userId: string): string[] {
    return (
      statement(this.db, 'SELECT friend_id FROM friendships WHERE user_id = ?').all(userId) as { friend_id: string }[]
    ).map((r) => r.friend_id);
  }

  requestsReceived(userId: string): UserRow[] {
    return statement(
      this.db,
      `SELECT u.* FROM friend_requests r JOIN users u ON u.id = r.sender_id
         WHERE r.receiver_id = ? ORDER BY r.created_at, u.id`,
    ).all(userId) as UserRow[];
  }

  requestsSent(userId: string): UserRow[] {
    return statement(
      this.db,
      `SELECT u.* FROM friend_requests r JOIN users u ON u.id = r.receiver_id
         WHERE r.sender_id = ? ORDER BY r.created_at, u.id`,
    ).all(userId) as UserRow[];
  }

  blockedBy(userId: string): UserRow[] {
    return statement(
      this.db,
      `SELECT u.* FROM blocks b JOIN users u ON u.id = b.blocked_id
         WHERE b.blocker_id = ? ORDER BY b.created_at, u.id`,
    ).all(userId) as UserRow[];
  }
}
