import type { GroupAttachment, GroupEditEntry, GroupReadEntry, ReactionEntry } from '@velmora/contract';
import { statement, type Db } from '../db/database';
import { reactionCount, toggleReaction, type ReactionToggle } from './reactions';
import { newId } from './users';

export interface GroupMessageRow {
  seq: number;
  id: string;
  group_id: string;
  channel_id: string;
  sender_id: string;
  content: string;
  message_type: string;
  file_url: string | null;
  file_name: string | null;
  file_size: number | null;
  mime_type: string | null;
  /** JSON list of attachments. */
  attachments: string;
  magnet_uri: string | null;
  reply_to_id: string | null;
  forwarded_from: string | null;
  is_single_use: number;
  expires_at: string | null;
  expired_content_deleted_at: string | null;
  edited_at: string | null;
  is_pinned: number;
  client_message_id: string | null;
  created_at: string;
  sender_name: string;
  sender_image: string | null;
}

export interface NewGroupMessage {
  groupId: string;
  channelId: string;
  senderId: string;
  content: string;
  messageType: string;
  fileUrl: string | null;
  fileName: string | null;
  fileSize: number | null;
  mimeType: string | null;
  attachments: GroupAttachment[];
  magnetUri: string | null;
  replyToId: string | null;
  isSingleUse: boolean;
  expiresAt: string | null;
  clientMessageId: string | null;
}

/** What a list of messages carries besides the rows, for one viewer. */
export interface MessageExtras {
  reactions: Map<string, ReactionEntry[]>;
  reads: Map<string, GroupReadEntry[]>;
  edits: Map<string, GroupEditEntry[]>;
  /** When the viewer revealed each view-once message. */
  views: Map<string, string>;
}

export const GROUP_EDIT_HISTORY_MAX_ENTRIES = 20;

const SELECT = `
  SELECT m.*, u.name AS sender_name, u.profile_image AS sender_image
  FROM group_messages m JOIN users u ON u.id = m.sender_id`;

function groupRows<T extends { message_id: string }, V>(rows: T[], value: (row: T) => V): Map<string, V[]> {
  const result = new Map<string, V[]>();
  for (const row of rows) {
    let list = result.get(row.message_id);
    if (!list) result.set(row.message_id, (list = []));
    list.push(value(row));
  }
  return result;
}

export class GroupMessagesRepository {
  constructor(private readonly db: Db) {}

  create(message: NewGroupMessage): GroupMessageRow {
    const id = newId();
    statement(
      this.db,
      `INSERT INTO group_messages (id, group_id, channel_id, sender_id, content, message_type, file_url, file_name,
           file_size, mime_type, attachments, magnet_uri, reply_to_id, is_single_use, expires_at, client_message_id,
           created_at)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    ).run(
      id,
      message.groupId,
      message.channelId,
      message.senderId,
      message.content,
      message.messageType,
      message.fileUrl,
      message.fileName,
      message.fileSize,
      message.mimeType,
      JSON.stringify(message.attachments),
      message.magnetUri,
      message.replyToId,
      message.isSingleUse ? 1 : 0,
      message.expiresAt,
      message.clientMessageId,
      new Date().toISOString(),
    );
    return this.find(id)!;
  }

  find(id: string): GroupMessageRow | undefined {
    return statement(this.db, `${SELECT} WHERE m.id = ?`).get(id) as GroupMessageRow | undefined;
  }

  /** A message of the channel, or nothing: ids of other channels are not found here. */
  inChannel(channelId: string, id: string): GroupMessageRow | undefined {
    return statement(this.db, `${SELECT} WHERE m.channel_id = ? AND m.id = ?`).get(channelId, id) as
      GroupMessageRow | undefined;
  }

  findByClientId(senderId: string, clientMessageId: string): GroupMessageRow | undefined {
    return statement(this.db, `${SELECT} WHERE m.sender_id = ? AND m.client_message_id = ?`).get(
      senderId,
      clientMessageId,
    ) as GroupMessageRow | undefined;
  }

  /** The newest messages of a channel, newest first, skipping `offset`. */
  page(channelId: string, limit: number, offset: number): GroupMessageRow[] {
    return statement(this.db, `${SELECT} WHERE m.channel_id = ? ORDER BY m.seq DESC LIMIT ? OFFSET ?`).all(
      channelId,
      limit,
      offset,
    ) as GroupMessageRow[];
  }

  /** When the sender last wrote in the channel (for slow mode). */
  lastSentAt(channelId: string, senderId: string): string | undefined {
    const row = statement(
      this.db,
      'SELECT created_at FROM group_messages WHERE channel_id = ? AND sender_id = ? ORDER BY seq DESC LIMIT 1',
    ).get(channelId, senderId) as { created_at: string } | undefined;
    return row?.created_at;
  }

  extras(messageIds: string[], viewerId: string): MessageExtras {
    const ids = JSON.stringify(messageIds);
    const reactionRows = statement(
      this.db,
      `SELECT message_id, emoji, user_id FROM group_message_reactions
         WHERE message_id IN (SELECT value FROM json_each(?)) ORDER BY created_at, rowid`,
    ).all(ids) as { message_id: string; emoji: string; user_id: string }[];
    const reactions = new Map<string, ReactionEntry[]>();
    for (const [messageId, rows] of groupRows(reactionRows, (row) => row)) {
      const byEmoji = new Map<string, string[]>();
      for (const row of rows) byEmoji.set(row.emoji, [...(byEmoji.get(row.emoji) ?? []), row.user_id]);
      reactions.set(
        messageId,
        [...byEmoji].map(([emoji, users]) => ({ emoji, users })),
      );
    }
    const reads = groupRows(
      statement(
        this.db,
        `SELECT message_id, user_id, read_at FROM group_message_reads
           WHERE message_id IN (SELECT value FROM json_each(?)) ORDER BY read_at, rowid`,
      ).all(ids) as { message_id: string; user_id: string; read_at: string }[],
      (row) => ({ userId: row.user_id, readAt: row.read_at }),
    );
    const edits = groupRows(
      statement(
        this.db,
        `SELECT message_id, content, edited_at FROM group_message_edits
           WHERE message_id IN (SELECT value FROM json_each(?)) ORDER BY seq`,
      ).all(ids) as { message_id: string; content: string; edited_at: string }[],
      (row) => ({ content: row.content, editedAt: row.edited_at }),
    );
    const views = new Map(
      (
        statement(
          this.db,
          `SELECT message_id, viewed_at FROM group_message_views
             WHERE user_id = ? AND message_id IN (SELECT value FROM json_each(?))`,
        ).all(viewerId, ids) as { message_id: string; viewed_at: string }[]
      ).map((row) => [row.message_id, row.viewed_at]),
    );
    return { reactions, reads, edits, views };
  }

  /** Marks every message of others in the channel read by the reader; answers the ids it marked. */
  markRead(channelId: string, readerId: string, when: string): string[] {
    return (
      statement(
        this.db,
        `INSERT OR IGNORE INTO group_message_reads (message_id, user_id, read_at)
           SELECT id, @reader, @when FROM group_messages
           WHERE channel_id = @channel AND sender_id <> @reader
             AND NOT EXISTS (SELECT 1 FROM group_message_reads r WHERE r.message_id = group_messages.id AND r.user_id = @reader)
         RETURNING message_id`,
      ).all({ channel: channelId, reader: readerId, when }) as { message_id: string }[]
    ).map((row) => row.message_id);
  }

  /** Records the member's one reveal of a view-once message; false when it was revealed before. */
  recordView(messageId: string, userId: string, when: string): boolean {
    return (
      statement(
        this.db,
        'INSERT OR IGNORE INTO group_message_views (message_id, user_id, viewed_at) VALUES (?, ?, ?)',
      ).run(messageId, userId, when).changes > 0
    );
  }

  toggleReaction(messageId: string, userId: string, emoji: string, maxPerUser: number): ReactionToggle {
    return toggleReaction(this.db, 'group_message_reactions', messageId, userId, emoji, maxPerUser);
  }

  reactionCount(messageId: string, emoji: string): number {
    return reactionCount(this.db, 'group_message_reactions', messageId, emoji);
  }

  /** Replaces the text; the replaced version goes to the history, which keeps the newest versions. */
  edit(messageId: string, content: string): GroupMessageRow {
    return this.db.transaction(() => {
      const row = this.find(messageId)!;
      const now = new Date().toISOString();
      statement(this.db, 'INSERT INTO group_message_edits (message_id, content, edited_at) VALUES (?, ?, ?)').run(
        messageId,
        row.content,
        now,
      );
      statement(
        this.db,
        `DELETE FROM group_message_edits WHERE message_id = @id AND seq NOT IN (
             SELECT seq FROM group_message_edits WHERE message_id = @id ORDER BY seq DESC LIMIT @entries)`,
      ).run({ id: messageId, entries: GROUP_EDIT_HISTORY_MAX_ENTRIES });
      statement(this.db, 'UPDATE group_messages SET content = ?, edited_at = ? WHERE id = ?').run(
        content,
        now,
        messageId,
      );
      return this.find(messageId)!;
    })();
  }

  delete(messageId: string): void {
    statement(this.db, 'DELETE FROM group_messages WHERE id = ?').run(messageId);
  }

  /**
   * Removes the content of messages whose time ran out; they stay as markers. Answers the messages
   * it expired with the files they carried, so that the caller can delete those.
   */
  expireDue(now: string): { row: GroupMessageRow; files: string[] }[] {
    const due = statement(
      this.db,
      `${SELECT} WHERE m.expires_at IS NOT NULL AND m.expires_at <= ? AND m.expired_content_deleted_at IS NULL`,
    ).all(now) as GroupMessageRow[];
    if (due.length === 0) return [];
    return this.db.transaction(() =>
      due.map((row) => {
        const files = [
          ...(row.file_url ? [row.file_url] : []),
          ...(JSON.parse(row.attachments) as GroupAttachment[]).map((attachment) => attachment.fileUrl),
        ];
        statement(this.db, 'DELETE FROM group_message_edits WHERE message_id = ?').run(row.id);
        statement(
          this.db,
          `UPDATE group_messages SET content = '', file_url = NULL, file_name = NULL, file_size = NULL, mime_type = NULL,
               attachments = '[]', magnet_uri = NULL, expired_content_deleted_at = ?
           WHERE id = ?`,
        ).run(now, row.id);
        return { row: this.find(row.id)!, files: [...new Set(files)] };
      }),
    )();
  }

  /** The soonest moment a message of any channel runs out, or null. */
  nextExpiry(): string | null {
    const row = statement(
      this.db,
      'SELECT min(expires_at) AS next FROM group_messages WHERE expires_at IS NOT NULL AND expired_content_deleted_at IS NULL',
    ).get() as { next: string | null };
    return row.next;
  }
}
