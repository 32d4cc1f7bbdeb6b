import type { PostAudience } from '@velmora/contract';
import { statement, type Db } from '../db/database';
import { audienceCondition } from '../social/audience';
import { newId, type UserRow } from './users';

export interface PostRow {
  seq: number;
  id: string;
  author_id: string;
  post_text: string;
  /** JSON list of stored paths. */
  media: string;
  who_can_see: PostAudience;
  show_like_count: number;
  show_liked_users: number;
  created_at: string;
}

export interface CommentRow {
  id: string;
  post_id: string;
  author_id: string;
  comment_text: string;
  created_at: string;
}

export interface ReplyRow {
  id: string;
  comment_id: string;
  author_id: string;
  reply_text: string;
  created_at: string;
}

export interface NewPost {
  authorId: string;
  postText: string;
  media: string[];
  whoCanSee: PostAudience;
  showLikeCount: boolean;
  showLikedUsers: boolean;
}

/** Everything a list of posts carries besides the rows, gathered with a few queries. */
export interface PostDetails {
  likes: Map<string, string[]>;
  comments: Map<string, CommentRow[]>;
  commentLikes: Map<string, string[]>;
  replies: Map<string, ReplyRow[]>;
  savedByViewer: Set<string>;
  /** Authors of the posts, comments and replies. */
  users: Map<string, UserRow>;
}

function grouped<T>(rows: T[], key: (row: T) => string): Map<string, T[]> {
  const map = new Map<string, T[]>();
  for (const row of rows) {
    const k = key(row);
    const list = map.get(k);
    if (list) list.push(row);
    else map.set(k, [row]);
  }
  return map;
}

const VISIBLE = audienceCondition('p');

/** Posts, their likes, comments (with likes and answers), saves and reports. */
export class PostsRepository {
  constructor(private readonly db: Db) {}

  create(post: NewPost): PostRow {
    return statement(
      this.db,
      `INSERT INTO posts (id, author_id, post_text, media, who_can_see, show_like_count, show_liked_users, created_at)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING *`,
    ).get(
      newId(),
      post.authorId,
      post.postText,
      JSON.stringify(post.media),
      post.whoCanSee,
      post.showLikeCount ? 1 : 0,
      post.showLikedUsers ? 1 : 0,
      new Date().toISOString(),
    ) as PostRow;
  }

  findById(id: string): PostRow | undefined {
    return statement(this.db, 'SELECT * FROM posts WHERE id = ?').get(id) as PostRow | undefined;
  }

  /** The reader's own posts and those of friends that friends may read, newest first. */
  feed(viewerId: string): PostRow[] {
    return statement(
      this.db,
      `SELECT p.* FROM posts p
         WHERE p.author_id = @viewer
            OR (p.who_can_see <> 'private'
                AND p.author_id IN (SELECT friend_id FROM friendships WHERE user_id = @viewer))
         ORDER BY p.seq DESC`,
    ).all({ viewer: viewerId }) as PostRow[];
  }

  /** Public posts of everyone the reader is not blocked from, newest first. */
  explore(viewerId: string, limit: number, offset: number): PostRow[] {
    return statement(
      this.db,
      `SELECT p.* FROM posts p WHERE p.who_can_see = 'public' AND ${VISIBLE}
         ORDER BY p.seq DESC LIMIT @limit OFFSET @offset`,
    ).all({ viewer: viewerId, limit, offset }) as PostRow[];
  }

  /** One author's posts the reader may see, newest first. */
  byAuthor(viewerId: string, authorId: string): PostRow[] {
    return statement(
      this.db,
      `SELECT p.* FROM posts p WHERE p.author_id = @author AND ${VISIBLE} ORDER BY p.seq DESC`,
    ).all({ viewer: viewerId, author: authorId }) as PostRow[];
  }

  /** The reader's saved posts that the reader may still see, last saved first. */
  saved(viewerId: string): PostRow[] {
    return statement(
      this.db,
      `SELECT p.* FROM post_saves s JOIN posts p ON p.id = s.post_id
         WHERE s.user_id = @viewer AND ${VISIBLE}
         ORDER BY s.created_at DESC, p.seq DESC`,
    ).all({ viewer: viewerId }) as PostRow[];
  }

  details(posts: PostRow[], viewerId: string): PostDetails {
    const ids = JSON.stringify(posts.map((p) => p.id));
    const likeRows = statement(
      this.db,
      `SELECT post_id, user_id FROM post_likes WHERE post_id IN (SELECT value FROM json_each(?))
         ORDER BY created_at, rowid`,
    ).all(ids) as { post_id: string; user_id: string }[];
    const commentRows = statement(
      this.db,
      `SELECT id, post_id, author_id, comment_text, created_at FROM post_comments
         WHERE post_id IN (SELECT value FROM json_each(?)) ORDER BY seq`,
    ).all(ids) as CommentRow[];
    const commentIds = JSON.stringify(commentRows.map((c) => c.id));
    const commentLikeRows = statement(
      this.db,
      `SELECT comment_id, user_id FROM post_comment_likes WHERE comment_id IN (SELECT value FROM json_each(?))
         ORDER BY created_at, rowid`,
    ).all(commentIds) as { comment_id: string; user_id: string }[];
    const replyRows = statement(
      this.db,
      `SELECT id, comment_id, author_id, reply_text, created_at FROM post_comment_replies
         WHERE comment_id IN (SELECT value FROM json_each(?)) ORDER BY seq`,
    ).all(commentIds) as ReplyRow[];
    const saved = statement(
      this.db,
      'SELECT post_id FROM post_saves WHERE user_id = ? AND post_id IN (SELECT value FROM json_each(?))',
    ).all(viewerId, ids) as { post_id: string }[];
    const userIds = new Set([
      ...posts.map((p) => p.author_id),
      ...commentRows.map((c) => c.author_id),
      ...replyRows.map((r) => r.author_id),
    ]);
    const users = statement(this.db, 'SELECT * FROM users WHERE id IN (SELECT value FROM json_each(?))').all(
      JSON.stringify([...userIds]),
    ) as UserRow[];
    const whoLiked = (rows: { user_id: string }[]) => rows.map((r) => r.user_id);
    return {
      likes: new Map([...grouped(likeRows, (r) => r.post_id)].map(([k, rows]) => [k, whoLiked(rows)])),
      comments: grouped(commentRows, (c) => c.post_id),
      commentLikes: new Map([...grouped(commentLikeRows, (r) => r.comment_id)].map(([k, rows]) => [k, whoLiked(rows)])),
      replies: grouped(replyRows, (r) => r.comment_id),
      savedByViewer: new Set(saved.map((s) => s.post_id)),
      users: new Map(users.map((u) => [u.id, u])),
    };
  }

  /** Removes the post with its likes, comments, answers and saves; answers its media paths. */
  delete(id: string): string[] {
    const row = statement(this.db, 'DELETE FROM posts WHERE id = ? RETURNING media').get(id) as
      | { media: string }
      | undefined;
    return row ? (JSON.parse(row.media) as string[]) : [];
  }

  setLike(postId: string, userId: string, liked: boolean): void {
    if (liked) {
      statement(this.db, 'INSERT OR IGNORE INTO post_likes (post_id, user_id, created_at) VALUES (?, ?, ?)').run(
        postId,
        userId,
        new Date().toISOString(),
      );
    } else {
      statement(this.db, 'DELETE FROM post_likes WHERE post_id = ? AND user_id = ?').run(postId, userId);
    }
  }

  likers(postId: string): UserRow[] {
    return statement(
      this.db,
      `SELECT u.* FROM post_likes l JOIN users u ON u.id = l.user_id WHERE l.post_id = ? ORDER BY l.created_at, l.rowid`,
    ).all(postId) as UserRow[];
  }

  commentLikers(commentId: string): UserRow[] {
    return statement(
      this.db,
      `SELECT u.* FROM post_comment_likes l JOIN users u ON u.id = l.user_id
         WHERE l.comment_id = ? ORDER BY l.created_at, l.rowid`,
    ).all(commentId) as UserRow[];
  }

  addComment(postId: string, authorId: string, text: string): CommentRow {
    return statement(
      this.db,
      `INSERT INTO post_comments (id, post_id, author_id, comment_text, created_at) VALUES (?, ?, ?, ?, ?)
         RETURNING id, post_id, author_id, comment_text, created_at`,
    ).get(newId(), postId, authorId, text, new Date().toISOString()) as CommentRow;
  }

  findComment(postId: string, commentId: string): CommentRow | undefined {
    return statement(
      this.db,
      'SELECT id, post_id, author_id, comment_text, created_at FROM post_comments WHERE id = ? AND post_id = ?',
    ).get(commentId, postId) as CommentRow | undefined;
  }

  /** Likes the comment, or takes the like back; answers whether it is liked now. */
  toggleCommentLike(commentId: string, userId: string): boolean {
    return this.db.transaction(() => {
      const removed = statement(this.db, 'DELETE FROM post_comment_likes WHERE comment_id = ? AND user_id = ?').run(
        commentId,
        userId,
      );
      if (removed.changes > 0) return false;
      statement(this.db, 'INSERT INTO post_comment_likes (comment_id, user_id, created_at) VALUES (?, ?, ?)').run(
        commentId,
        userId,
        new Date().toISOString(),
      );
      return true;
    })();
  }

  addReply(commentId: string, authorId: string, text: string): ReplyRow {
    return statement(
      this.db,
      `INSERT INTO post_comment_replies (id, comment_id, author_id, reply_text, created_at) VALUES (?, ?, ?, ?, ?)
         RETURNING id, comment_id, author_id, reply_text, created_at`,
    ).get(newId(), commentId, authorId, text, new Date().toISOString()) as ReplyRow;
  }

  /** Saves the post, or takes the save back; answers whether it is saved now. */
  toggleSave(postId: string, userId: string): boolean {
    return this.db.transaction(() => {
      const removed = statement(this.db, 'DELETE FROM post_saves WHERE post_id = ? AND user_id = ?').run(postId, userId);
      if (removed.changes > 0) return false;
      statement(this.db, 'INSERT INTO post_saves (post_id, user_id, created_at) VALUES (?, ?, ?)').run(
        postId,
        userId,
        new Date().toISOString(),
      );
      return true;
    })();
  }

  /** Saves a group post, or takes the save back; answers whether it is saved now. */
  toggleGroupSave(postId: string, userId: string): boolean {
    return this.db.transaction(() => {
      const removed = statement(this.db, 'DELETE FROM group_post_saves WHERE post_id = ? AND user_id = ?').run(
        postId,
        userId,
      );
      if (removed.changes > 0) return false;
      statement(this.db, 'INSERT INTO group_post_saves (post_id, user_id, created_at) VALUES (?, ?, ?)').run(
        postId,
        userId,
        new Date().toISOString(),
      );
      return true;
    })();
  }

  /** Of the given group posts, those the user saved. */
  savedGroupPosts(userId: string, postIds: string[]): Set<string> {
    const rows = statement(
      this.db,
      'SELECT post_id FROM group_post_saves WHERE user_id = ? AND post_id IN (SELECT value FROM json_each(?))',
    ).all(userId, JSON.stringify(postIds)) as { post_id: string }[];
    return new Set(rows.map((row) => row.post_id));
  }

  report(report: { postId: string; sourceType: string; groupId: string | null; reporterId: string; reason: string }): void {
    statement(
      this.db,
      `INSERT INTO post_reports (post_id, source_type, group_id, reporter_id, reason, created_at)
         VALUES (?, ?, ?, ?, ?, ?)`,
    ).run(report.postId, report.sourceType, report.groupId, report.reporterId, report.reason, new Date().toISOString());
  }
}
