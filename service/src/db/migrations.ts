// Schema changes in order. A new feature appends a migration; applied ones are never edited.

export interface Migration {
  version: number;
  sql: string;
}

export const migrations: Migration[] = [
  {
    version: 1,
    sql: `
      CREATE TABLE users (
        id TEXT PRIMARY KEY,
        email TEXT NOT NULL UNIQUE,
        name TEXT NOT NULL DEFAULT '',
        password_hash TEXT,
        google_sub TEXT UNIQUE,
        picture TEXT,
        profile_image TEXT,
        is_profile_complete INTEGER NOT NULL DEFAULT 0,
        status TEXT NOT NULL DEFAULT 'online'
          CHECK (status IN ('online', 'away', 'dnd', 'invisible')),
        privacy TEXT NOT NULL,
        last_seen TEXT,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL
      );

      -- Only hashes of refresh tokens are kept. Rotated tokens stay (with used_at)
      -- until they expire so that a replayed one can revoke its whole family.
      CREATE TABLE refresh_tokens (
        token_hash TEXT PRIMARY KEY,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        family_id TEXT NOT NULL,
        expires_at INTEGER NOT NULL,
        used_at INTEGER,
        created_at INTEGER NOT NULL
      );
      CREATE INDEX refresh_tokens_family ON refresh_tokens(family_id);
      CREATE INDEX refresh_tokens_expiry ON refresh_tokens(expires_at);

      -- A browser sign-in completed for a bridge id, waiting for the desktop poll.
      -- Tokens are minted only when the poll claims it, and it can be claimed once.
      CREATE TABLE bridge_sign_ins (
        bridge_id TEXT PRIMARY KEY,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        expires_at INTEGER NOT NULL,
        claimed_at INTEGER
      );
    `,
  },
];
