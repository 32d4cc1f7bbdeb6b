import type { EditHistoryEntry } from '@velmora/contract';
import { statement, type Db } from '../db/database';
import { reactionCount, toggleReaction, type ReactionToggle } from './reactions';
import { newId } from './users';

/** A timed message whose content was just erased. */
export interface ExpiredMessage {
  id: string;
  senderId: string;
  receiverId: string;
  expiredAt: string;
}

export interface MessageRow {
  seq: number;
  id: string;
  sender_id: string;
  receiver_id: string;
  content: string;
  message_type: string;
  is_e2ee: number;
  encrypted_payloads: string;
  reply_to_id: string | null;
  forwarded_from: string | null;
  is_single_use: number;
  expires_at: string | null;
  expired_content_deleted_at: string | null;
  file_url: string | null;
  file_name: string | null;
  file_size: number | null;
  mime_type: string | null;
  magnet_uri: string | null;
  created_at: string;
  delivered_at: string | null;
  read_at: string | null;
  read_receipt: number;
  viewed_at: string | null;
  edited_at: string | null;
  client_message_id: string | null;
}

export interface NewMessage {
  senderId: string;
  receiverId: string;
  content: string;
  messageType: string;
  isE2EE: boolean;
  /** JSON text of the per-device copies, as the client sent them. */
  encryptedPayloads: string;
  replyToId: string | null;
  /** JSON text or null. */
  forwardedFrom: string | null;
  isSingleUse: boolean;
  expiresAt: string | null;
  fileUrl: string | null;
  fileName: string | null;
  fileSize: number | null;
  mimeType: string | null;
  magnetUri: string | null;
  /** The sender's own id for the message (its temporary id), or null. */
  clientMessageId: string | null;
}

/** One stored file of a message, in the order sent. */
export interface MessageFileRow {
  message_id: string;
  position: number;
  file_url: string;
  file_name: string;
  file_size: number;
  mime_type: string;
  message_type: string;
  is_e2ee: number;
  /** JSON text of the per-device copies of the file's descriptor. */
  encrypted_payloads: string;
}

export interface NewMessageFile {
  fileUrl: string;
  fileName: string;
  fileSize: number;
  mimeType: string;
  messageType: string;
  isE2EE: boolean;
  encryptedPayloads: string;
}

export interface ConversationRow extends MessageRow {
  peer_id: string;
  unread: number;
}

/** How much of an edited message's past is kept: the newest versions, within a size. */
export const EDIT_HISTORY_MAX_ENTRIES = 20;
export const EDIT_HISTORY_MAX_CHARS = 40_000;

/** Roughly what a message weighs in an answer: its text, copies, forward record and kept versions. */
const MESSAGE_BYTES = `length(CAST(m.content AS BLOB)) + length(CAST(m.encrypted_payloads AS BLOB))
  + coalesce(length(CAST(m.forwarded_from AS BLOB)), 0)
  + (SELECT coalesce(sum(length(CAST(e.content AS BLOB))), 0) FROM message_edits e WHERE e.message_id = m.id)`;

export class DirectMessagesRepository {
  constructor(private readonly db: Db) {}

  /** Stores the message and its files in one step. */
  create(message: NewMessage, files: NewMessageFile[] = []): MessageRow {
    return this.db.transaction(() => {
      const row = this.insert(message);
      files.forEach((file, position) =>
        statement(
          this.db,
          `INSERT INTO direct_message_files (message_id, position, file_url, file_name, file_size, mime_type, message_type,
               is_e2ee, encrypted_payloads)
             VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
        ).run(
          row.id,
          position,
          file.fileUrl,
          file.fileName,
          file.fileSize,
          file.mimeType,
          file.messageType,
          file.isE2EE ? 1 : 0,
          file.encryptedPayloads,
        ),
      );
      return row;
    })();
  }

  private insert(message: NewMessage): MessageRow {
    const id = newId();
    return statement(
      this.db,
      `INSERT INTO direct_messages (id, sender_id, receiver_id, content, message_type, is_e2ee, encrypted_payloads,
           reply_to_id, forwarded_from, is_single_use, expires_at, file_url, file_name, file_size, mime_type,
           magnet_uri, client_message_id, created_at)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
         RETURNING *`,
    ).get(
      id,
      message.senderId,
      message.receiverId,
      message.content,
      message.messageType,
      message.isE2EE ? 1 : 0,
      message.encryptedPayloads,
      message.replyToId,
      message.forwardedFrom,
      message.isSingleUse ? 1 : 0,
      message.expiresAt,
      message.fileUrl,
      message.fileName,
      message.fileSize,
      message.mimeType,
      message.magnetUri,
      message.clientMessageId,
      new Date().toISOString(),
    ) as MessageRow;
  }

  findByClientId(senderId: string, clientMessageId: string): MessageRow | undefined {
    return statement(this.db, 'SELECT * FROM direct_messages WHERE sender_id = ? AND client_message_id = ?').get(
      senderId,
      clientMessageId,
    ) as MessageRow | undefined;
  }

  findById(id: string): MessageRow | undefined {
    return statement(this.db, 'SELECT * FROM direct_messages WHERE id = ?').get(id) as MessageRow | undefined;
  }

  /**
   * Whether a message between the user and somebody carries the stored file and still shows it to
   * them: not once its time ran out, and a view-once message's file never through its address.
   */
  carriesFileFor(fileUrl: string, userId: string, now: string): boolean {
    return (
      statement(
        this.db,
        `SELECT 1 FROM direct_messages m
           WHERE (m.sender_id = @user OR m.receiver_id = @user)
             AND (m.file_url = @url OR EXISTS (
                   SELECT 1 FROM direct_message_files f WHERE f.message_id = m.id AND f.file_url = @url))
             AND m.expired_content_deleted_at IS NULL
             AND (m.expires_at IS NULL OR m.expires_at > @now)
             AND (m.is_single_use = 0 OR m.sender_id = @user AND m.viewed_at IS NULL)
           LIMIT 1`,
      ).get({ url: fileUrl, user: userId, now }) !== undefined
    );
  }

  /** Whether any message still names the stored file (a forward may carry it on). */
  isFileReferenced(fileUrl: string): boolean {
    return (
      statement(
        this.db,
        `SELECT 1 WHERE EXISTS (SELECT 1 FROM direct_messages WHERE file_url = @url)
            OR EXISTS (SELECT 1 FROM direct_message_files WHERE file_url = @url)`,
      ).get({ url: fileUrl }) !== undefined
    );
  }

  /** The files of each message, in the order sent. */
  filesOf(messageIds: string[]): Map<string, MessageFileRow[]> {
    const rows = statement(
      this.db,
      `SELECT * FROM direct_message_files
         WHERE message_id IN (SELECT value FROM json_each(?)) ORDER BY message_id, position`,
    ).all(JSON.stringify(messageIds)) as MessageFileRow[];
    const result = new Map<string, MessageFileRow[]>();
    for (const row of rows) result.set(row.message_id, [...(result.get(row.message_id) ?? []), row]);
    return result;
  }

  /**
   * The receiver's one opening of a view-once message: sets `viewed_at` and removes its text,
   * copies and files in the same step. Answers the message and files as they were, or nothing
   * when it was opened before, ran out or is not the receiver's.
   */
  openViewOnce(messageId: string, receiverId: string, now: string): { row: MessageRow; files: MessageFileRow[] } | null {
    const opened = this.db.transaction(() => {
      const row = statement(
        this.db,
        `SELECT * FROM direct_messages
           WHERE id = @id AND receiver_id = @receiver AND is_single_use = 1 AND viewed_at IS NULL
             AND expired_content_deleted_at IS NULL AND (expires_at IS NULL OR expires_at > @now)`,
      ).get({ id: messageId, receiver: receiverId, now }) as MessageRow | undefined;
      if (!row) return null;
      const files = this.filesOf([row.id]).get(row.id) ?? [];
      this.eraseContent('SELECT @id', { id: row.id });
      statement(this.db, 'UPDATE direct_messages SET viewed_at = ? WHERE id = ?').run(now, row.id);
      return { row, files };
    })();
    if (opened) this.flushLog();
    return opened;
  }

  /** Removes text, copies, edits and file references of the selected messages (`ids` selects `id`). */
  private eraseContent(ids: string, params: Record<string, unknown>, expiredAt?: string): number {
    statement(this.db, `DELETE FROM message_edits WHERE message_id IN (${ids})`).run(params);
    statement(this.db, `DELETE FROM direct_message_files WHERE message_id IN (${ids})`).run(params);
    return statement(
      this.db,
      `UPDATE direct_messages
         SET content = '', encrypted_payloads = '[]', file_url = NULL, magnet_uri = NULL,
             expired_content_deleted_at = coalesce(@expiredAt, expired_content_deleted_at)
         WHERE id IN (${ids})`,
    ).run({ ...params, expiredAt: expiredAt ?? null }).changes;
  }

  /**
   * Erased text must not linger in the write-ahead log or the database file's old pages: moving
   * the log into the file (whose freed space is overwritten) and truncating it removes both.
   */
  private flushLog(): void {
    this.db.pragma('wal_checkpoint(TRUNCATE)');
  }

  isHiddenFor(messageId: string, userId: string): boolean {
    return (
      statement(this.db, 'SELECT 1 FROM message_hidden WHERE message_id = ? AND user_id = ?').get(messageId, userId) !==
      undefined
    );
  }

  /**
   * Removes the content of messages whose time ran out; they stay as markers. Answers the
   * messages it erased (for telling their two participants) and the stored files they carried,
   * so that the caller can delete those no other message names.
   */
  expireDue(now: string): { expired: ExpiredMessage[]; files: string[] } {
    // Nearly always nothing is due: one indexed look-up instead of a write transaction.
    const due = statement(
      this.db,
      'SELECT 1 FROM direct_messages WHERE expires_at IS NOT NULL AND expires_at <= ? AND expired_content_deleted_at IS NULL LIMIT 1',
    ).get(now);
    if (due === undefined) return { expired: [], files: [] };
    const result = this.db.transaction(() => {
      const dueIds = `SELECT id FROM direct_messages
                      WHERE expires_at IS NOT NULL AND expires_at <= @now AND expired_content_deleted_at IS NULL`;
      const expired = statement(
        this.db,
        `SELECT id, sender_id AS senderId, receiver_id AS receiverId FROM direct_messages WHERE id IN (${dueIds})`,
      ).all({ now }) as Omit<ExpiredMessage, 'expiredAt'>[];
      const files = statement(
        this.db,
        `SELECT file_url FROM direct_messages WHERE id IN (${dueIds}) AND file_url IS NOT NULL
         UNION SELECT file_url FROM direct_message_files WHERE message_id IN (${dueIds})`,
      )
        .pluck()
        .all({ now }) as string[];
      this.eraseContent(dueIds, { now }, now);
      return { expired: expired.map((row) => ({ ...row, expiredAt: now })), files };
    })();
    this.flushLog();
    return result;
  }

  /** The earliest expiry of a message whose content is still there, if any. */
  nextExpiry(): string | null {
    const row = statement(
      this.db,
      'SELECT min(expires_at) AS next FROM direct_messages WHERE expires_at IS NOT NULL AND expired_content_deleted_at IS NULL',
    ).get() as { next: string | null } | undefined;
    return row?.next ?? null;
  }

  /**
   * The newest messages between the two users that the viewer has not hidden, older than
   * `beforeSeq` when given, oldest first: at most `limit`, and no more than `maxBytes` of them
   * (the newest one always).
   */
  page(viewerId: string, peerId: string, limit: number, beforeSeq: number | null, maxBytes: number): MessageRow[] {
    const rows = statement(
      this.db,
      `WITH newest AS (
           SELECT m.*, ${MESSAGE_BYTES} AS bytes FROM direct_messages m
           WHERE ((m.sender_id = @viewer AND m.receiver_id = @peer) OR (m.sender_id = @peer AND m.receiver_id = @viewer))
             AND (@before IS NULL OR m.seq < @before)
             AND NOT EXISTS (SELECT 1 FROM message_hidden h WHERE h.message_id = m.id AND h.user_id = @viewer)
           ORDER BY m.seq DESC
           LIMIT @limit
         ),
         running AS (
           SELECT newest.*, sum(bytes) OVER (ORDER BY seq DESC) AS total, row_number() OVER (ORDER BY seq DESC) AS n
           FROM newest
         )
         SELECT * FROM running WHERE n = 1 OR total <= @maxBytes ORDER BY seq DESC`,
    ).all({ viewer: viewerId, peer: peerId, before: beforeSeq, limit, maxBytes }) as (MessageRow & {
      bytes?: number;
      total?: number;
      n?: number;
    })[];
    return rows.reverse().map(({ bytes: _bytes, total: _total, n: _n, ...row }) => row);
  }

  /** Whether anything older than `seq` remains for the viewer in that conversation. */
  hasOlder(viewerId: string, peerId: string, seq: number): boolean {
    return (
      statement(
        this.db,
        `SELECT 1 FROM direct_messages m
           WHERE ((m.sender_id = @viewer AND m.receiver_id = @peer) OR (m.sender_id = @peer AND m.receiver_id = @viewer))
             AND m.seq < @seq
             AND NOT EXISTS (SELECT 1 FROM message_hidden h WHERE h.message_id = m.id AND h.user_id = @viewer)
           LIMIT 1`,
      ).get({ viewer: viewerId, peer: peerId, seq }) !== undefined
    );
  }

  markDelivered(messageId: string, when: string): boolean {
    return (
      statement(this.db, 'UPDATE direct_messages SET delivered_at = ? WHERE id = ? AND delivered_at IS NULL').run(
        when,
        messageId,
      ).changes > 0
    );
  }

  /** Marks every message waiting for the user delivered; returns those messages. */
  deliverPending(receiverId: string, when: string): { id: string; sender_id: string }[] {
    return statement(
      this.db,
      `UPDATE direct_messages SET delivered_at = ?
         WHERE receiver_id = ? AND delivered_at IS NULL
         RETURNING id, sender_id`,
    ).all(when, receiverId) as { id: string; sender_id: string }[];
  }

  /** Marks the peer's messages to the reader read; returns how many were unread. */
  markRead(readerId: string, peerId: string, when: string, shareReceipt: boolean): number {
    return statement(
      this.db,
      `UPDATE direct_messages SET read_at = ?, read_receipt = ?, delivered_at = COALESCE(delivered_at, ?)
         WHERE sender_id = ? AND receiver_id = ? AND read_at IS NULL`,
    ).run(when, shareReceipt ? 1 : 0, when, peerId, readerId).changes;
  }

  /** The user's conversations, newest first, each with its last visible message and unread count. */
  conversations(userId: string): ConversationRow[] {
    return statement(
      this.db,
      `WITH mine AS (
           SELECT m.*, CASE WHEN m.sender_id = @me THEN m.receiver_id ELSE m.sender_id END AS peer_id
           FROM direct_messages m
           WHERE (m.sender_id = @me OR m.receiver_id = @me)
             AND NOT EXISTS (SELECT 1 FROM message_hidden h WHERE h.message_id = m.id AND h.user_id = @me)
         ),
         latest AS (SELECT peer_id, max(seq) AS seq FROM mine GROUP BY peer_id)
         SELECT mine.*,
                (SELECT count(*) FROM mine u
                 WHERE u.peer_id = mine.peer_id AND u.receiver_id = @me AND u.read_at IS NULL) AS unread
         FROM mine JOIN latest ON latest.seq = mine.seq
         ORDER BY mine.seq DESC`,
    ).all({ me: userId }) as ConversationRow[];
  }

  /** Adds the reaction, or takes it back when the user had already given it. */
  toggleReaction(messageId: string, userId: string, emoji: string, maxPerUser: number): ReactionToggle {
    return toggleReaction(this.db, 'message_reactions', messageId, userId, emoji, maxPerUser);
  }

  reactionCount(messageId: string, emoji: string): number {
    return reactionCount(this.db, 'message_reactions', messageId, emoji);
  }

  togglePin(messageId: string, userId: string): boolean {
    return this.db.transaction(() => {
      const removed = statement(this.db, 'DELETE FROM message_pins WHERE message_id = ? AND user_id = ?').run(
        messageId,
        userId,
      ).changes;
      if (removed > 0) return false;
      statement(this.db, 'INSERT INTO message_pins (message_id, user_id, created_at) VALUES (?, ?, ?)').run(
        messageId,
        userId,
        new Date().toISOString(),
      );
      return true;
    })();
  }

  reactionsOf(messageIds: string[]): Map<string, { emoji: string; users: string[] }[]> {
    const rows = statement(
      this.db,
      `SELECT message_id, emoji, user_id FROM message_reactions
         WHERE message_id IN (SELECT value FROM json_each(?)) ORDER BY created_at, rowid`,
    ).all(JSON.stringify(messageIds)) as { message_id: string; emoji: string; user_id: string }[];
    const byMessage = new Map<string, Map<string, string[]>>();
    for (const row of rows) {
      let byEmoji = byMessage.get(row.message_id);
      if (!byEmoji) byMessage.set(row.message_id, (byEmoji = new Map()));
      const users = byEmoji.get(row.emoji) ?? [];
      users.push(row.user_id);
      byEmoji.set(row.emoji, users);
    }
    return new Map(
      [...byMessage].map(([id, byEmoji]) => [id, [...byEmoji].map(([emoji, users]) => ({ emoji, users }))]),
    );
  }

  pinsOf(messageIds: string[]): Map<string, string[]> {
    const rows = statement(
      this.db,
      `SELECT message_id, user_id FROM message_pins
         WHERE message_id IN (SELECT value FROM json_each(?)) ORDER BY created_at, rowid`,
    ).all(JSON.stringify(messageIds)) as { message_id: string; user_id: string }[];
    const result = new Map<string, string[]>();
    for (const row of rows) result.set(row.message_id, [...(result.get(row.message_id) ?? []), row.user_id]);
    return result;
  }

  /** The kept earlier versions of each message, oldest first. */
  editHistoryOf(messageIds: string[]): Map<string, EditHistoryEntry[]> {
    const rows = statement(
      this.db,
      `SELECT message_id, content, is_e2ee, edited_at FROM message_edits
         WHERE message_id IN (SELECT value FROM json_each(?)) ORDER BY seq`,
    ).all(JSON.stringify(messageIds)) as { message_id: string; content: string; is_e2ee: number; edited_at: string }[];
    const result = new Map<string, EditHistoryEntry[]>();
    for (const row of rows) {
      const entry = { content: row.content, isE2EE: row.is_e2ee === 1, editedAt: row.edited_at };
      result.set(row.message_id, [...(result.get(row.message_id) ?? []), entry]);
    }
    return result;
  }

  hide(messageId: string, userId: string): void {
    statement(this.db, 'INSERT OR IGNORE INTO message_hidden (message_id, user_id) VALUES (?, ?)').run(
      messageId,
      userId,
    );
  }

  /** Removes the message with its reactions, pins and hidden marks. */
  delete(messageId: string): void {
    statement(this.db, 'DELETE FROM direct_messages WHERE id = ?').run(messageId);
  }

  /**
   * Replaces the text (or its encrypted copies); the replaced version goes to the history, whose
   * oldest versions give way beyond its count and size.
   */
  edit(messageId: string, content: string, isE2EE: boolean, encryptedPayloads: string): MessageRow {
    return this.db.transaction(() => {
      const row = this.findById(messageId)!;
      const now = new Date().toISOString();
      statement(this.db, 'INSERT INTO message_edits (message_id, content, is_e2ee, edited_at) VALUES (?, ?, ?, ?)').run(
        messageId,
        row.content,
        row.is_e2ee,
        now,
      );
      statement(
        this.db,
        `DELETE FROM message_edits WHERE message_id = @id AND seq NOT IN (
             SELECT seq FROM (
               SELECT seq, row_number() OVER (ORDER BY seq DESC) AS n, sum(length(content)) OVER (ORDER BY seq DESC) AS total
               FROM message_edits WHERE message_id = @id)
             WHERE n <= @entries AND total <= @chars)`,
      ).run({ id: messageId, entries: EDIT_HISTORY_MAX_ENTRIES, chars: EDIT_HISTORY_MAX_CHARS });
      statement(
        this.db,
        'UPDATE direct_messages SET content = ?, is_e2ee = ?, encrypted_payloads = ?, edited_at = ? WHERE id = ?',
      ).run(content, isE2EE ? 1 : 0, encryptedPayloads, now, messageId);
      return this.findById(messageId)!;
    })();
  }
}
