import { statement, type Db } from '../db/database';

/** A group message that carries a file, with the viewer's reveal of it (view-once). */
export interface FileCarrier {
  id: string;
  channel_id: string;
  sender_id: string;
  is_single_use: number;
  viewed_at: string | null;
}

// Attachment lists and media lists are JSON texts of stored paths; a path is matched with its quotes.
const IN_MESSAGE = `(m.file_url = @path OR instr(m.attachments, '"' || @path || '"') > 0)`;

/** Which group messages, posts and stories carry a stored file: who may see it and when it may go. */
export class GroupFilesRepository {
  constructor(private readonly db: Db) {}

  /** The group's messages carrying the file. */
  carriers(groupId: string, path: string, viewerId: string): FileCarrier[] {
    return statement(
      this.db,
      `SELECT m.id, m.channel_id, m.sender_id, m.is_single_use, v.viewed_at FROM group_messages m
         LEFT JOIN group_message_views v ON v.message_id = m.id AND v.user_id = @viewer
        WHERE m.group_id = @group AND ${IN_MESSAGE}`,
    ).all({ group: groupId, path, viewer: viewerId }) as FileCarrier[];
  }

  /** Whether a post or story of the group's home shows the file. */
  inHome(groupId: string, path: string): boolean {
    return (
      statement(
        this.db,
        `SELECT 1 WHERE EXISTS (SELECT 1 FROM group_posts WHERE group_id = @group AND instr(media, '"' || @path || '"') > 0)
            OR EXISTS (SELECT 1 FROM group_stories WHERE group_id = @group AND instr(media, '"' || @path || '"') > 0)`,
      ).get({ group: groupId, path }) !== undefined
    );
  }

  /** Whether anything still names the file: a group message, post or story, or a direct message it was forwarded in. */
  isUsed(path: string, exceptMessageId: string | null = null): boolean {
    return (
      statement(
        this.db,
        `SELECT 1 WHERE EXISTS (SELECT 1 FROM group_messages m WHERE ${IN_MESSAGE} AND m.id IS NOT @except)
            OR EXISTS (SELECT 1 FROM group_posts WHERE instr(media, '"' || @path || '"') > 0)
            OR EXISTS (SELECT 1 FROM group_stories WHERE instr(media, '"' || @path || '"') > 0)
            OR EXISTS (SELECT 1 FROM direct_messages WHERE file_url = @path)
            OR EXISTS (SELECT 1 FROM direct_message_files WHERE file_url = @path)`,
      ).get({ path, except: exceptMessageId }) !== undefined
    );
  }

  /** Uploads of the kind made before the moment that nothing names (at most `limit`). */
  unused(kind: string, before: string, limit: number): string[] {
    const named = (table: string, column: string) =>
      `NOT EXISTS (SELECT 1 FROM ${table} WHERE instr(${column}, '"' || u.path || '"') > 0)`;
    return (
      statement(
        this.db,
        `SELECT u.path FROM uploads u WHERE u.kind = @kind AND u.created_at < @before
            AND NOT EXISTS (SELECT 1 FROM group_messages WHERE file_url = u.path)
            AND ${named('group_messages', 'attachments')} AND ${named('group_posts', 'media')} AND ${named('group_stories', 'media')}
            AND NOT EXISTS (SELECT 1 FROM direct_messages WHERE file_url = u.path)
            AND NOT EXISTS (SELECT 1 FROM direct_message_files WHERE file_url = u.path)
          ORDER BY u.created_at LIMIT @limit`,
      ).all({ kind, before, limit }) as { path: string }[]
    ).map((row) => row.path);
  }

  /** Members who revealed the view-once message. */
  viewers(messageId: string): string[] {
    return (
      statement(this.db, 'SELECT user_id FROM group_message_views WHERE message_id = ?').all(messageId) as { user_id: string }[]
    ).map((row) => row.user_id);
  }
}
