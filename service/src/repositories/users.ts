import { randomBytes } from 'node:crypto';
import { statement, type Db } from '../db/database';
import { DEFAULT_PRIVACY, type PrivacySettings, type UserRecord, type UserStatus } from '@velmora/contract';

export interface UserRow {
  id: string;
  email: string;
  name: string;
  password_hash: string | null;
  google_sub: string | null;
  picture: string | null;
  profile_image: string | null;
  is_profile_complete: number;
  status: UserStatus;
  privacy: string;
  last_seen: string | null;
  created_at: string;
  updated_at: string;
}

export interface NewUser {
  email: string;
  name: string;
  passwordHash?: string | null;
  googleSub?: string | null;
  picture?: string | null;
}

export function newId(): string {
  return randomBytes(12).toString('hex');
}

export function parsePrivacy(text: string): PrivacySettings {
  try {
    return { ...DEFAULT_PRIVACY, ...(JSON.parse(text) as Partial<PrivacySettings>) };
  } catch {
    return { ...DEFAULT_PRIVACY };
  }
}

export function toUserRecord(row: UserRow): UserRecord {
  return {
    _id: row.id,
    name: row.name,
    email: row.email,
    profileImage: row.profile_image,
    picture: row.picture,
    isProfileComplete: row.is_profile_complete === 1,
    status: row.status,
    privacy: parsePrivacy(row.privacy),
    lastSeen: row.last_seen,
    createdAt: row.created_at,
  };
}

export class UsersRepository {
  constructor(private readonly db: Db) {}

  create(user: NewUser): UserRow {
    const now = new Date().toISOString();
    const id = newId();
    statement(
      this.db,
      `INSERT INTO users (id, email, name, password_hash, google_sub, picture, privacy, created_at, updated_at)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    ).run(
      id,
      user.email,
      user.name,
      user.passwordHash ?? null,
      user.googleSub ?? null,
      user.picture ?? null,
      JSON.stringify(DEFAULT_PRIVACY),
      now,
      now,
    );
    return this.findById(id)!;
  }

  findById(id: string): UserRow | undefined {
    return statement(this.db, 'SELECT * FROM users WHERE id = ?').get(id) as UserRow | undefined;
  }

  /** Privacy settings of many users in one look-up. */
  privacyOfMany(ids: string[]): Map<string, PrivacySettings> {
    const rows = statement(this.db, 'SELECT id, privacy FROM users WHERE id IN (SELECT value FROM json_each(?))').all(
      JSON.stringify(ids),
    ) as { id: string; privacy: string }[];
    return new Map(rows.map((row) => [row.id, parsePrivacy(row.privacy)]));
  }

  findByEmail(email: string): UserRow | undefined {
    return statement(this.db, 'SELECT * FROM users WHERE email = ?').get(email) as UserRow | undefined;
  }

  findByGoogleSub(sub: string): UserRow | undefined {
    return statement(this.db, 'SELECT * FROM users WHERE google_sub = ?').get(sub) as UserRow | undefined;
  }

  linkGoogle(id: string, sub: string, picture: string | null): UserRow {
    statement(
      this.db,
      'UPDATE users SET google_sub = ?, picture = COALESCE(?, picture), updated_at = ? WHERE id = ?',
    ).run(sub, picture, new Date().toISOString(), id);
    return this.findById(id)!;
  }

  completeProfile(id: string, name: string): UserRow {
    statement(this.db, 'UPDATE users SET name = ?, is_profile_complete = 1, updated_at = ? WHERE id = ?').run(
      name,
      new Date().toISOString(),
      id,
    );
    return this.findById(id)!;
  }

  setName(id: string, name: string): UserRow {
    statement(this.db, 'UPDATE users SET name = ?, updated_at = ? WHERE id = ?').run(
      name,
      new Date().toISOString(),
      id,
    );
    return this.findById(id)!;
  }

  /** Sets the picture and tells which one it replaced, in one step (two uploads may race). */
  replaceProfileImage(id: string, profileImage: string): { user: UserRow; previous: string | null } {
    return this.db.transaction(() => {
      const previous = this.findById(id)?.profile_image ?? null;
      statement(this.db, 'UPDATE users SET profile_image = ?, updated_at = ? WHERE id = ?').run(
        profileImage,
        new Date().toISOString(),
        id,
      );
      return { user: this.findById(id)!, previous };
    })();
  }

  setStatus(id: string, status: UserStatus): UserRow {
    statement(this.db, 'UPDATE users SET status = ?, updated_at = ? WHERE id = ?').run(
      status,
      new Date().toISOString(),
      id,
    );
    return this.findById(id)!;
  }

  setLastSeen(id: string, when: string): void {
    statement(this.db, 'UPDATE users SET last_seen = ? WHERE id = ?').run(when, id);
  }

  setPrivacy(id: string, privacy: PrivacySettings): UserRow {
    statement(this.db, 'UPDATE users SET privacy = ?, updated_at = ? WHERE id = ?').run(
      JSON.stringify(privacy),
      new Date().toISOString(),
      id,
    );
    return this.findById(id)!;
  }

  /**
   * Users whose name contains the text, or whose e-mail or id is exactly the text;
   * users who blocked the searcher are left out. The text is a bound parameter
   * with the LIKE wildcards escaped, so it matches only literally.
   */
  search(searcherId: string, text: string, limit: number): UserRow[] {
    const pattern = `%${text.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
    return statement(
      this.db,
      `SELECT u.* FROM users u
         WHERE u.id <> ?
           AND (u.name LIKE ? ESCAPE '\\' OR u.email = lower(?) OR u.id = lower(?))
           AND NOT EXISTS (SELECT 1 FROM blocks b WHERE b.blocker_id = u.id AND b.blocked_id = ?)
         ORDER BY u.name COLLATE NOCASE, u.id
         LIMIT ?`,
    ).all(searcherId, pattern, text, text, searcherId, limit) as UserRow[];
  }
}
