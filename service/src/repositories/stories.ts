import type { PostAudience } from '@velmora/contract';
import { statement, type Db } from '../db/database';
import { audienceCondition } from '../social/audience';
import { newId, type UserRow } from './users';

export interface StoryRow {
  seq: number;
  id: string;
  author_id: string;
  story_text: string;
  /** One stored path, or "text-only". */
  media: string;
  who_can_see: PostAudience;
  created_at: string;
  expires_at: string;
}

export interface NewStory {
  authorId: string;
  storyText: string;
  media: string;
  whoCanSee: PostAudience;
  expiresAt: string;
}

const VISIBLE = audienceCondition('s');

export class StoriesRepository {
  constructor(private readonly db: Db) {}

  create(story: NewStory): StoryRow {
    return statement(
      this.db,
      `INSERT INTO stories (id, author_id, story_text, media, who_can_see, created_at, expires_at)
         VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING *`,
    ).get(
      newId(),
      story.authorId,
      story.storyText,
      story.media,
      story.whoCanSee,
      new Date().toISOString(),
      story.expiresAt,
    ) as StoryRow;
  }

  findById(id: string): StoryRow | undefined {
    return statement(this.db, 'SELECT * FROM stories WHERE id = ?').get(id) as StoryRow | undefined;
  }

  /** The stories the reader may see that have not expired, oldest first (the order they play in). */
  visible(viewerId: string, now: string): StoryRow[] {
    return statement(
      this.db,
      `SELECT s.* FROM stories s WHERE s.expires_at > @now AND ${VISIBLE} ORDER BY s.seq`,
    ).all({ viewer: viewerId, now }) as StoryRow[];
  }

  /** The author's own stories, expired ones too, newest first. */
  mine(authorId: string): StoryRow[] {
    return statement(this.db, 'SELECT * FROM stories WHERE author_id = ? ORDER BY seq DESC').all(authorId) as StoryRow[];
  }

  likes(storyIds: string[]): Map<string, string[]> {
    const rows = statement(
      this.db,
      `SELECT story_id, user_id FROM story_likes WHERE story_id IN (SELECT value FROM json_each(?))
         ORDER BY created_at, rowid`,
    ).all(JSON.stringify(storyIds)) as { story_id: string; user_id: string }[];
    const map = new Map<string, string[]>();
    for (const row of rows) map.set(row.story_id, [...(map.get(row.story_id) ?? []), row.user_id]);
    return map;
  }

  authors(stories: StoryRow[]): Map<string, UserRow> {
    const ids = JSON.stringify([...new Set(stories.map((s) => s.author_id))]);
    const rows = statement(this.db, 'SELECT * FROM users WHERE id IN (SELECT value FROM json_each(?))').all(ids) as UserRow[];
    return new Map(rows.map((u) => [u.id, u]));
  }

  /** Likes the story, or takes the like back; answers whether it is liked now. */
  toggleLike(storyId: string, userId: string): boolean {
    return this.db.transaction(() => {
      const removed = statement(this.db, 'DELETE FROM story_likes WHERE story_id = ? AND user_id = ?').run(storyId, userId);
      if (removed.changes > 0) return false;
      statement(this.db, 'INSERT INTO story_likes (story_id, user_id, created_at) VALUES (?, ?, ?)').run(
        storyId,
        userId,
        new Date().toISOString(),
      );
      return true;
    })();
  }

  /** Removes the story and its likes; answers its medium. */
  delete(id: string): string | null {
    const row = statement(this.db, 'DELETE FROM stories WHERE id = ? RETURNING media').get(id) as
      | { media: string }
      | undefined;
    return row?.media ?? null;
  }
}
