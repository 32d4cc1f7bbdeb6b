import { statement, type Db } from '../db/database';
import { moveTo } from './groups';
import { newId } from './users';

export interface GroupPostRow {
  id: string;
  group_id: string;
  author_id: string;
  text: string;
  /** JSON list of stored paths. */
  media: string;
  is_pinned: number;
  created_at: string;
  author_name: string;
  author_image: string | null;
  author_picture: string | null;
}

export interface GroupCommentRow {
  id: string;
  post_id: string;
  user_id: string;
  text: string;
  created_at: string;
  user_name: string;
  profile_image: string | null;
  picture: string | null;
}

export interface GroupStoryRow {
  id: string;
  group_id: string;
  author_id: string;
  text: string;
  media: string;
  audience_role_id: string | null;
  created_at: string;
  expires_at: string;
  author_name: string;
  author_image: string | null;
  author_picture: string | null;
}

export interface TodoColumnRow {
  id: string;
  channel_id: string;
  title: string;
  position: number;
}

export interface TodoItemRow {
  id: string;
  channel_id: string;
  column_id: string;
  title: string;
  position: number;
  is_completed: number;
}

const POST_SELECT = `
  SELECT p.*, u.name AS author_name, u.profile_image AS author_image, u.picture AS author_picture
  FROM group_posts p JOIN users u ON u.id = p.author_id`;

const STORY_SELECT = `
  SELECT s.*, u.name AS author_name, u.profile_image AS author_image, u.picture AS author_picture
  FROM group_stories s JOIN users u ON u.id = s.author_id`;

/** Group posts and stories, and the to-do boards of the group's channels. */
export class GroupHomeRepository {
  constructor(private readonly db: Db) {}

  // ---- posts

  posts(groupId: string, limit: number): GroupPostRow[] {
    return statement(
      this.db,
      `${POST_SELECT} WHERE p.group_id = ? ORDER BY p.is_pinned DESC, p.created_at DESC, p.rowid DESC LIMIT ?`,
    ).all(groupId, limit) as GroupPostRow[];
  }

  post(groupId: string, postId: string): GroupPostRow | undefined {
    return statement(this.db, `${POST_SELECT} WHERE p.group_id = ? AND p.id = ?`).get(groupId, postId) as
      GroupPostRow | undefined;
  }

  /** A group post by id alone, for features that hold only the id (saves, reports). */
  postById(postId: string): GroupPostRow | undefined {
    return statement(this.db, `${POST_SELECT} WHERE p.id = ?`).get(postId) as GroupPostRow | undefined;
  }

  createPost(input: { groupId: string; authorId: string; text: string; media: string[] }): GroupPostRow {
    const id = newId();
    statement(
      this.db,
      'INSERT INTO group_posts (id, group_id, author_id, text, media, created_at) VALUES (?, ?, ?, ?, ?, ?)',
    ).run(id, input.groupId, input.authorId, input.text, JSON.stringify(input.media), new Date().toISOString());
    return this.post(input.groupId, id)!;
  }

  likesOf(postIds: string[]): Map<string, string[]> {
    const rows = statement(
      this.db,
      'SELECT post_id, user_id FROM group_post_likes WHERE post_id IN (SELECT value FROM json_each(?)) ORDER BY created_at, rowid',
    ).all(JSON.stringify(postIds)) as { post_id: string; user_id: string }[];
    const result = new Map<string, string[]>();
    for (const row of rows) result.set(row.post_id, [...(result.get(row.post_id) ?? []), row.user_id]);
    return result;
  }

  commentsOf(postIds: string[]): Map<string, GroupCommentRow[]> {
    const rows = statement(
      this.db,
      `SELECT c.*, u.name AS user_name, u.profile_image, u.picture FROM group_post_comments c JOIN users u ON u.id = c.user_id
         WHERE c.post_id IN (SELECT value FROM json_each(?)) ORDER BY c.created_at, c.rowid`,
    ).all(JSON.stringify(postIds)) as GroupCommentRow[];
    const result = new Map<string, GroupCommentRow[]>();
    for (const row of rows) result.set(row.post_id, [...(result.get(row.post_id) ?? []), row]);
    return result;
  }

  /** The newest `perPost` comments of each post, oldest first, and how many each post has. */
  latestComments(postIds: string[], perPost: number): { comments: Map<string, GroupCommentRow[]>; counts: Map<string, number> } {
    const rows = statement(
      this.db,
      `SELECT * FROM (
         SELECT c.*, u.name AS user_name, u.profile_image, u.picture,
                row_number() OVER (PARTITION BY c.post_id ORDER BY c.created_at DESC, c.rowid DESC) AS newness,
                count(*) OVER (PARTITION BY c.post_id) AS total
           FROM group_post_comments c JOIN users u ON u.id = c.user_id
          WHERE c.post_id IN (SELECT value FROM json_each(?)))
       WHERE newness <= ? ORDER BY newness DESC`,
    ).all(JSON.stringify(postIds), perPost) as (GroupCommentRow & { total: number })[];
    const comments = new Map<string, GroupCommentRow[]>();
    const counts = new Map<string, number>();
    for (const { total, ...row } of rows) {
      comments.set(row.post_id, [...(comments.get(row.post_id) ?? []), row as GroupCommentRow]);
      counts.set(row.post_id, total);
    }
    return { comments, counts };
  }

  /**
   * Up to `limit` comments of the post written before the comment `beforeId` (null: the newest),
   * oldest first; undefined when `beforeId` is not a comment of this post.
   */
  commentsBefore(postId: string, beforeId: string | null, limit: number): GroupCommentRow[] | undefined {
    let cursor = { createdAt: '\uffff', rowid: Number.MAX_SAFE_INTEGER };
    if (beforeId !== null) {
      const at = statement(
        this.db,
        'SELECT created_at, rowid FROM group_post_comments WHERE id = ? AND post_id = ?',
      ).get(beforeId, postId) as { created_at: string; rowid: number } | undefined;
      if (!at) return undefined;
      cursor = { createdAt: at.created_at, rowid: at.rowid };
    }
    const rows = statement(
      this.db,
      `SELECT c.*, u.name AS user_name, u.profile_image, u.picture FROM group_post_comments c JOIN users u ON u.id = c.user_id
         WHERE c.post_id = @post AND (c.created_at < @at OR (c.created_at = @at AND c.rowid < @rowid))
         ORDER BY c.created_at DESC, c.rowid DESC LIMIT @limit`,
    ).all({ post: postId, at: cursor.createdAt, rowid: cursor.rowid, limit }) as GroupCommentRow[];
    return rows.reverse();
  }

  togglePostLike(postId: string, userId: string): boolean {
    return this.db.transaction(() => {
      if (
        statement(this.db, 'DELETE FROM group_post_likes WHERE post_id = ? AND user_id = ?').run(postId, userId)
          .changes > 0
      ) {
        return false;
      }
      statement(this.db, 'INSERT INTO group_post_likes (post_id, user_id, created_at) VALUES (?, ?, ?)').run(
        postId,
        userId,
        new Date().toISOString(),
      );
      return true;
    })();
  }

  addComment(postId: string, userId: string, text: string): GroupCommentRow {
    const id = newId();
    statement(
      this.db,
      'INSERT INTO group_post_comments (id, post_id, user_id, text, created_at) VALUES (?, ?, ?, ?, ?)',
    ).run(id, postId, userId, text, new Date().toISOString());
    return statement(
      this.db,
      `SELECT c.*, u.name AS user_name, u.profile_image, u.picture FROM group_post_comments c JOIN users u ON u.id = c.user_id
         WHERE c.id = ?`,
    ).get(id) as GroupCommentRow;
  }

  // ---- stories

  /** Unexpired stories of the group, oldest first. */
  stories(groupId: string, now: string): GroupStoryRow[] {
    return statement(
      this.db,
      `${STORY_SELECT} WHERE s.group_id = ? AND s.expires_at > ? ORDER BY s.created_at, s.rowid`,
    ).all(groupId, now) as GroupStoryRow[];
  }

  story(groupId: string, storyId: string): GroupStoryRow | undefined {
    return statement(this.db, `${STORY_SELECT} WHERE s.group_id = ? AND s.id = ?`).get(groupId, storyId) as
      GroupStoryRow | undefined;
  }

  createStory(input: {
    groupId: string;
    authorId: string;
    text: string;
    media: string[];
    audienceRoleId: string | null;
    expiresAt: string;
  }): GroupStoryRow {
    const id = newId();
    statement(
      this.db,
      `INSERT INTO group_stories (id, group_id, author_id, text, media, audience_role_id, created_at, expires_at)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?)`,
    ).run(
      id,
      input.groupId,
      input.authorId,
      input.text,
      JSON.stringify(input.media),
      input.audienceRoleId,
      new Date().toISOString(),
      input.expiresAt,
    );
    return this.story(input.groupId, id)!;
  }

  storyLikesOf(storyIds: string[]): Map<string, string[]> {
    const rows = statement(
      this.db,
      'SELECT story_id, user_id FROM group_story_likes WHERE story_id IN (SELECT value FROM json_each(?)) ORDER BY rowid',
    ).all(JSON.stringify(storyIds)) as { story_id: string; user_id: string }[];
    const result = new Map<string, string[]>();
    for (const row of rows) result.set(row.story_id, [...(result.get(row.story_id) ?? []), row.user_id]);
    return result;
  }

  toggleStoryLike(storyId: string, userId: string): boolean {
    return this.db.transaction(() => {
      if (
        statement(this.db, 'DELETE FROM group_story_likes WHERE story_id = ? AND user_id = ?').run(storyId, userId)
          .changes > 0
      ) {
        return false;
      }
      statement(this.db, 'INSERT INTO group_story_likes (story_id, user_id) VALUES (?, ?)').run(storyId, userId);
      return true;
    })();
  }

  // ---- to-do boards

  todoColumns(channelId: string): TodoColumnRow[] {
    return statement(this.db, 'SELECT * FROM todo_columns WHERE channel_id = ? ORDER BY position, rowid').all(
      channelId,
    ) as TodoColumnRow[];
  }

  todoItems(channelId: string): TodoItemRow[] {
    return statement(this.db, 'SELECT * FROM todo_items WHERE channel_id = ? ORDER BY column_id, position, rowid').all(
      channelId,
    ) as TodoItemRow[];
  }

  todoColumn(channelId: string, id: string): TodoColumnRow | undefined {
    return statement(this.db, 'SELECT * FROM todo_columns WHERE channel_id = ? AND id = ?').get(channelId, id) as
      TodoColumnRow | undefined;
  }

  todoItem(channelId: string, id: string): TodoItemRow | undefined {
    return statement(this.db, 'SELECT * FROM todo_items WHERE channel_id = ? AND id = ?').get(channelId, id) as
      TodoItemRow | undefined;
  }

  createTodoColumn(channelId: string, title: string): TodoColumnRow {
    const id = newId();
    const position = this.todoColumns(channelId).length;
    statement(this.db, 'INSERT INTO todo_columns (id, channel_id, title, position) VALUES (?, ?, ?, ?)').run(
      id,
      channelId,
      title,
      position,
    );
    return this.todoColumn(channelId, id)!;
  }

  createTodoItem(channelId: string, columnId: string, title: string): TodoItemRow {
    const id = newId();
    const row = statement(this.db, 'SELECT count(*) AS n FROM todo_items WHERE column_id = ?').get(columnId) as {
      n: number;
    };
    statement(
      this.db,
      'INSERT INTO todo_items (id, channel_id, column_id, title, position) VALUES (?, ?, ?, ?, ?)',
    ).run(id, channelId, columnId, title, row.n);
    return this.todoItem(channelId, id)!;
  }

  toggleTodoItem(id: string): void {
    statement(this.db, 'UPDATE todo_items SET is_completed = 1 - is_completed WHERE id = ?').run(id);
  }

  renameTodoColumn(id: string, title: string): void {
    statement(this.db, 'UPDATE todo_columns SET title = ? WHERE id = ?').run(title, id);
  }

  renameTodoItem(id: string, title: string): void {
    statement(this.db, 'UPDATE todo_items SET title = ? WHERE id = ?').run(title, id);
  }

  /** Applies the client's renumbering in one step, then closes any gap it left in a column. */
  placeTodoColumns(channelId: string, entries: { id: string; position: number }[]): void {
    this.db.transaction(() => {
      for (const entry of entries) {
        statement(this.db, 'UPDATE todo_columns SET position = ? WHERE id = ? AND channel_id = ?').run(
          entry.position,
          entry.id,
          channelId,
        );
      }
      this.todoColumns(channelId).forEach((column, position) =>
        statement(this.db, 'UPDATE todo_columns SET position = ? WHERE id = ?').run(position, column.id),
      );
    })();
  }

  placeTodoItems(channelId: string, entries: { id: string; position: number; columnId: string }[]): void {
    this.db.transaction(() => {
      for (const entry of entries) {
        statement(this.db, 'UPDATE todo_items SET position = ?, column_id = ? WHERE id = ? AND channel_id = ?').run(
          entry.position,
          entry.columnId,
          entry.id,
          channelId,
        );
      }
      const byColumn = new Map<string, TodoItemRow[]>();
      for (const item of this.todoItems(channelId))
        byColumn.set(item.column_id, [...(byColumn.get(item.column_id) ?? []), item]);
      for (const items of byColumn.values()) {
        items.forEach((item, position) =>
          statement(this.db, 'UPDATE todo_items SET position = ? WHERE id = ?').run(position, item.id),
        );
      }
    })();
  }

  /**
   * Puts one task at an index of a column, among that column's other tasks in their stored
   * order, and renumbers the columns it left and entered. Read and written in one transaction,
   * so concurrent moves each apply to the order the one before left.
   */
  moveTodoItem(channelId: string, id: string, columnId: string, index: number): void {
    this.db.transaction(() => {
      const item = this.todoItem(channelId, id);
      if (!item) return;
      const inColumn = (column: string) =>
        (
          statement(this.db, 'SELECT id FROM todo_items WHERE column_id = ? ORDER BY position, rowid').all(
            column,
          ) as { id: string }[]
        ).map((row) => row.id);
      const order = moveTo(inColumn(columnId), id, index);
      statement(this.db, 'UPDATE todo_items SET column_id = ? WHERE id = ?').run(columnId, id);
      order.forEach((itemId, position) =>
        statement(this.db, 'UPDATE todo_items SET position = ? WHERE id = ?').run(position, itemId),
      );
      if (item.column_id !== columnId) {
        inColumn(item.column_id).forEach((itemId, position) =>
          statement(this.db, 'UPDATE todo_items SET position = ? WHERE id = ?').run(position, itemId),
        );
      }
    })();
  }

  /** Puts one column at an index among the board's other columns. */
  moveTodoColumn(channelId: string, id: string, index: number): void {
    this.db.transaction(() => {
      const order = moveTo(
        this.todoColumns(channelId).map((column) => column.id),
        id,
        index,
      );
      order.forEach((columnId, position) =>
        statement(this.db, 'UPDATE todo_columns SET position = ? WHERE id = ?').run(position, columnId),
      );
    })();
  }

  deleteTodoColumn(channelId: string, id: string): void {
    this.db.transaction(() => {
      statement(this.db, 'DELETE FROM todo_columns WHERE channel_id = ? AND id = ?').run(channelId, id);
      const order = this.todoColumns(channelId).map((column) => column.id);
      order.forEach((columnId, position) =>
        statement(this.db, 'UPDATE todo_columns SET position = ? WHERE id = ?').run(position, columnId),
      );
    })();
  }

  deleteTodoItem(channelId: string, id: string): void {
    this.db.transaction(() => {
      const item = this.todoItem(channelId, id);
      if (!item) return;
      statement(this.db, 'DELETE FROM todo_items WHERE id = ?').run(id);
      (
        statement(this.db, 'SELECT id FROM todo_items WHERE column_id = ? ORDER BY position, rowid').all(
          item.column_id,
        ) as { id: string }[]
      ).forEach((row, position) =>
        statement(this.db, 'UPDATE todo_items SET position = ? WHERE id = ?').run(position, row.id),
      );
    })();
  }
}
