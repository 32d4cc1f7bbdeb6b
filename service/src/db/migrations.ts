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
  {
    version: 2,
    sql: `
      -- A pending request; it disappears when accepted, rejected or withdrawn.
      CREATE TABLE friend_requests (
        sender_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        receiver_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL,
        PRIMARY KEY (sender_id, receiver_id),
        CHECK (sender_id <> receiver_id)
      );
      CREATE INDEX friend_requests_receiver ON friend_requests(receiver_id);

      -- One row per direction, so that either side's list is one indexed lookup.
      CREATE TABLE friendships (
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        friend_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL,
        PRIMARY KEY (user_id, friend_id),
        CHECK (user_id <> friend_id)
      );

      CREATE TABLE blocks (
        blocker_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        blocked_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL,
        PRIMARY KEY (blocker_id, blocked_id),
        CHECK (blocker_id <> blocked_id)
      );
      CREATE INDEX blocks_blocked ON blocks(blocked_id);

      -- Public halves of the users' device keys; an installation keeps its id across accounts.
      CREATE TABLE user_devices (
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        device_id TEXT NOT NULL,
        device_name TEXT NOT NULL,
        public_key_jwk TEXT NOT NULL,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL,
        PRIMARY KEY (user_id, device_id)
      );

      -- content is empty for an encrypted message: its text exists only inside
      -- the per-device copies in encrypted_payloads.
      CREATE TABLE direct_messages (
        seq INTEGER PRIMARY KEY AUTOINCREMENT,
        id TEXT NOT NULL UNIQUE,
        sender_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        receiver_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        content TEXT NOT NULL DEFAULT '',
        message_type TEXT NOT NULL DEFAULT 'text',
        is_e2ee INTEGER NOT NULL DEFAULT 0,
        encrypted_payloads TEXT NOT NULL DEFAULT '[]',
        reply_to_id TEXT,
        forwarded_from TEXT,
        is_single_use INTEGER NOT NULL DEFAULT 0,
        expires_at TEXT,
        expired_content_deleted_at TEXT,
        file_url TEXT,
        file_name TEXT,
        file_size INTEGER,
        mime_type TEXT,
        magnet_uri TEXT,
        created_at TEXT NOT NULL,
        delivered_at TEXT,
        read_at TEXT,
        -- Whether the reader allowed the sender to see the read mark when reading.
        read_receipt INTEGER NOT NULL DEFAULT 0,
        viewed_at TEXT,
        edited_at TEXT,
        edit_history TEXT NOT NULL DEFAULT '[]',
        CHECK (sender_id <> receiver_id)
      );
      CREATE INDEX direct_messages_pair ON direct_messages(sender_id, receiver_id, seq);
      CREATE INDEX direct_messages_inbox ON direct_messages(receiver_id, read_at);
      CREATE INDEX direct_messages_expiry ON direct_messages(expires_at) WHERE expires_at IS NOT NULL;

      CREATE TABLE message_reactions (
        message_id TEXT NOT NULL REFERENCES direct_messages(id) ON DELETE CASCADE,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        emoji TEXT NOT NULL,
        created_at TEXT NOT NULL,
        PRIMARY KEY (message_id, user_id, emoji)
      );

      CREATE TABLE message_pins (
        message_id TEXT NOT NULL REFERENCES direct_messages(id) ON DELETE CASCADE,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL,
        PRIMARY KEY (message_id, user_id)
      );

      -- Messages a participant deleted for themself only.
      CREATE TABLE message_hidden (
        message_id TEXT NOT NULL REFERENCES direct_messages(id) ON DELETE CASCADE,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        PRIMARY KEY (message_id, user_id)
      );
    `,
  },
  {
    version: 3,
    sql: `
      -- Every stored file: who uploaded it, what kind of thing it belongs to, and the scope the
      -- kind's audience rule reads (a receiver, a group, a post). The media route serves a file
      -- only to those the rule admits.
      CREATE TABLE uploads (
        path TEXT PRIMARY KEY,
        owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        kind TEXT NOT NULL,
        scope TEXT,
        created_at TEXT NOT NULL
      );
      CREATE INDEX uploads_owner ON uploads(owner_id);
      INSERT OR IGNORE INTO uploads (path, owner_id, kind, scope, created_at)
        SELECT profile_image, id, 'profile', NULL, updated_at FROM users WHERE profile_image LIKE 'uploads/profiles/%';

      -- Which conversations carry a stored file (they admit its participants).
      CREATE INDEX direct_messages_file ON direct_messages(file_url) WHERE file_url IS NOT NULL;
    `,
  },
  {
    version: 4,
    sql: `
      -- Earlier versions of an edited message, one row each, so that an edit appends a row
      -- instead of rewriting a growing list. The newest 20 are kept, at most 40 000 characters.
      CREATE TABLE message_edits (
        seq INTEGER PRIMARY KEY AUTOINCREMENT,
        message_id TEXT NOT NULL REFERENCES direct_messages(id) ON DELETE CASCADE,
        content TEXT NOT NULL,
        is_e2ee INTEGER NOT NULL,
        edited_at TEXT NOT NULL
      );
      CREATE INDEX message_edits_message ON message_edits(message_id, seq);
      INSERT INTO message_edits (message_id, content, is_e2ee, edited_at)
        SELECT m.id,
               coalesce(json_extract(e.value, '$.content'), ''),
               CASE WHEN json_extract(e.value, '$.isE2EE') THEN 1 ELSE 0 END,
               coalesce(json_extract(e.value, '$.editedAt'), m.edited_at, m.created_at)
        FROM direct_messages m, json_each(m.edit_history) e
        WHERE json_valid(m.edit_history) AND json_type(m.edit_history) = 'array'
        ORDER BY m.seq, e.key;
      DELETE FROM message_edits WHERE seq IN (
        SELECT seq FROM (
          SELECT seq,
                 row_number() OVER (PARTITION BY message_id ORDER BY seq DESC) AS n,
                 sum(length(content)) OVER (PARTITION BY message_id ORDER BY seq DESC) AS total
          FROM message_edits)
        WHERE n > 20 OR total > 40000);
      ALTER TABLE direct_messages DROP COLUMN edit_history;

      -- The sender's own id for a message (its temporary id), so that a retried send stores it once.
      ALTER TABLE direct_messages ADD COLUMN client_message_id TEXT;
      CREATE UNIQUE INDEX direct_messages_client_id ON direct_messages(sender_id, client_message_id)
        WHERE client_message_id IS NOT NULL;
    `,
  },
  {
    version: 5,
    sql: `
      -- Posts with their media (a JSON list of stored paths), audience and like switches.
      CREATE TABLE posts (
        seq INTEGER PRIMARY KEY AUTOINCREMENT,
        id TEXT NOT NULL UNIQUE,
        author_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        post_text TEXT NOT NULL,
        media TEXT NOT NULL DEFAULT '[]',
        who_can_see TEXT NOT NULL CHECK (who_can_see IN ('public', 'friends', 'private')),
        show_like_count INTEGER NOT NULL DEFAULT 1,
        show_liked_users INTEGER NOT NULL DEFAULT 1,
        created_at TEXT NOT NULL
      );
      CREATE INDEX posts_author ON posts(author_id, seq);
      CREATE INDEX posts_public ON posts(seq) WHERE who_can_see = 'public';

      CREATE TABLE post_likes (
        post_id TEXT NOT NULL REFERENCES posts(id) ON DELETE CASCADE,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL,
        PRIMARY KEY (post_id, user_id)
      );

      CREATE TABLE post_comments (
        seq INTEGER PRIMARY KEY AUTOINCREMENT,
        id TEXT NOT NULL UNIQUE,
        post_id TEXT NOT NULL REFERENCES posts(id) ON DELETE CASCADE,
        author_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        comment_text TEXT NOT NULL,
        created_at TEXT NOT NULL
      );
      CREATE INDEX post_comments_post ON post_comments(post_id, seq);

      CREATE TABLE post_comment_likes (
        comment_id TEXT NOT NULL REFERENCES post_comments(id) ON DELETE CASCADE,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL,
        PRIMARY KEY (comment_id, user_id)
      );

      CREATE TABLE post_comment_replies (
        seq INTEGER PRIMARY KEY AUTOINCREMENT,
        id TEXT NOT NULL UNIQUE,
        comment_id TEXT NOT NULL REFERENCES post_comments(id) ON DELETE CASCADE,
        author_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        reply_text TEXT NOT NULL,
        created_at TEXT NOT NULL
      );
      CREATE INDEX post_comment_replies_comment ON post_comment_replies(comment_id, seq);

      CREATE TABLE post_saves (
        post_id TEXT NOT NULL REFERENCES posts(id) ON DELETE CASCADE,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL,
        PRIMARY KEY (user_id, post_id)
      );

      -- Reports outlive the post they name (its content is gone with it) for whoever reviews them.
      CREATE TABLE post_reports (
        seq INTEGER PRIMARY KEY AUTOINCREMENT,
        post_id TEXT NOT NULL,
        source_type TEXT NOT NULL,
        group_id TEXT,
        reporter_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        reason TEXT NOT NULL,
        created_at TEXT NOT NULL
      );

      -- A story's medium is one stored path or 'text-only'.
      CREATE TABLE stories (
        seq INTEGER PRIMARY KEY AUTOINCREMENT,
        id TEXT NOT NULL UNIQUE,
        author_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        story_text TEXT NOT NULL,
        media TEXT NOT NULL,
        who_can_see TEXT NOT NULL CHECK (who_can_see IN ('public', 'friends', 'private')),
        created_at TEXT NOT NULL,
        expires_at TEXT NOT NULL
      );
      CREATE INDEX stories_expiry ON stories(expires_at);
      CREATE INDEX stories_author ON stories(author_id, seq);

      CREATE TABLE story_likes (
        story_id TEXT NOT NULL REFERENCES stories(id) ON DELETE CASCADE,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL,
        PRIMARY KEY (story_id, user_id)
      );
    `,
  },
  {
    version: 6,
    sql: `
      CREATE TABLE groups (
        id TEXT PRIMARY KEY,
        name TEXT NOT NULL,
        description TEXT NOT NULL DEFAULT '',
        image TEXT,
        is_open INTEGER NOT NULL DEFAULT 1,
        creator_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL
      );
      CREATE INDEX groups_open ON groups(is_open);

      CREATE TABLE group_roles (
        id TEXT PRIMARY KEY,
        group_id TEXT NOT NULL REFERENCES groups(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        color TEXT NOT NULL,
        position INTEGER NOT NULL,
        permissions TEXT NOT NULL DEFAULT '{}',
        is_default INTEGER NOT NULL DEFAULT 0
      );
      CREATE INDEX group_roles_group ON group_roles(group_id, position);

      CREATE TABLE group_members (
        id TEXT PRIMARY KEY,
        group_id TEXT NOT NULL REFERENCES groups(id) ON DELETE CASCADE,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        nickname TEXT,
        joined_at TEXT NOT NULL,
        muted_until TEXT,
        UNIQUE (group_id, user_id)
      );
      CREATE INDEX group_members_user ON group_members(user_id);

      CREATE TABLE group_member_roles (
        group_id TEXT NOT NULL,
        user_id TEXT NOT NULL,
        role_id TEXT NOT NULL REFERENCES group_roles(id) ON DELETE CASCADE,
        PRIMARY KEY (group_id, user_id, role_id),
        FOREIGN KEY (group_id, user_id) REFERENCES group_members(group_id, user_id) ON DELETE CASCADE
      );

      CREATE TABLE group_bans (
        group_id TEXT NOT NULL REFERENCES groups(id) ON DELETE CASCADE,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        banned_by TEXT NOT NULL,
        banned_at TEXT NOT NULL,
        PRIMARY KEY (group_id, user_id)
      );

      CREATE TABLE group_categories (
        id TEXT PRIMARY KEY,
        group_id TEXT NOT NULL REFERENCES groups(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        position INTEGER NOT NULL,
        permissions TEXT NOT NULL DEFAULT '[]',
        member_overrides TEXT NOT NULL DEFAULT '[]'
      );
      CREATE INDEX group_categories_group ON group_categories(group_id);

      CREATE TABLE group_channels (
        id TEXT PRIMARY KEY,
        group_id TEXT NOT NULL REFERENCES groups(id) ON DELETE CASCADE,
        category_id TEXT REFERENCES group_categories(id) ON DELETE SET NULL,
        name TEXT NOT NULL,
        type TEXT NOT NULL CHECK (type IN ('text', 'announcement', 'todo', 'voice')),
        position INTEGER NOT NULL,
        description TEXT NOT NULL DEFAULT '',
        is_nsfw INTEGER NOT NULL DEFAULT 0,
        slow_mode INTEGER NOT NULL DEFAULT 0,
        permissions TEXT NOT NULL DEFAULT '[]',
        created_at TEXT NOT NULL
      );
      CREATE INDEX group_channels_group ON group_channels(group_id);

      CREATE TABLE group_invitations (
        id TEXT PRIMARY KEY,
        group_id TEXT NOT NULL REFERENCES groups(id) ON DELETE CASCADE,
        code TEXT NOT NULL UNIQUE,
        created_by TEXT NOT NULL,
        usage_count INTEGER NOT NULL DEFAULT 0,
        usage_limit INTEGER,
        expires_at TEXT,
        created_at TEXT NOT NULL
      );
      CREATE INDEX group_invitations_group ON group_invitations(group_id);

      CREATE TABLE group_messages (
        seq INTEGER PRIMARY KEY AUTOINCREMENT,
        id TEXT NOT NULL UNIQUE,
        group_id TEXT NOT NULL REFERENCES groups(id) ON DELETE CASCADE,
        channel_id TEXT NOT NULL REFERENCES group_channels(id) ON DELETE CASCADE,
        sender_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        content TEXT NOT NULL DEFAULT '',
        message_type TEXT NOT NULL,
        file_url TEXT,
        file_name TEXT,
        file_size INTEGER,
        mime_type TEXT,
        attachments TEXT NOT NULL DEFAULT '[]',
        magnet_uri TEXT,
        reply_to_id TEXT,
        forwarded_from TEXT,
        is_single_use INTEGER NOT NULL DEFAULT 0,
        expires_at TEXT,
        expired_content_deleted_at TEXT,
        edited_at TEXT,
        is_pinned INTEGER NOT NULL DEFAULT 0,
        client_message_id TEXT,
        created_at TEXT NOT NULL
      );
      CREATE INDEX group_messages_channel ON group_messages(channel_id, seq);
      CREATE INDEX group_messages_expiry ON group_messages(expires_at) WHERE expires_at IS NOT NULL;
      CREATE UNIQUE INDEX group_messages_client_id ON group_messages(sender_id, client_message_id)
        WHERE client_message_id IS NOT NULL;

      CREATE TABLE group_message_edits (
        seq INTEGER PRIMARY KEY AUTOINCREMENT,
        message_id TEXT NOT NULL REFERENCES group_messages(id) ON DELETE CASCADE,
        content TEXT NOT NULL,
        edited_at TEXT NOT NULL
      );
      CREATE INDEX group_message_edits_message ON group_message_edits(message_id);

      CREATE TABLE group_message_reactions (
        message_id TEXT NOT NULL REFERENCES group_messages(id) ON DELETE CASCADE,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        emoji TEXT NOT NULL,
        created_at TEXT NOT NULL,
        PRIMARY KEY (message_id, user_id, emoji)
      );

      CREATE TABLE group_message_reads (
        message_id TEXT NOT NULL REFERENCES group_messages(id) ON DELETE CASCADE,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        read_at TEXT NOT NULL,
        PRIMARY KEY (message_id, user_id)
      );

      -- Reveals of view-once messages, one per member.
      CREATE TABLE group_message_views (
        message_id TEXT NOT NULL REFERENCES group_messages(id) ON DELETE CASCADE,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        viewed_at TEXT NOT NULL,
        PRIMARY KEY (message_id, user_id)
      );

      CREATE TABLE group_posts (
        id TEXT PRIMARY KEY,
        group_id TEXT NOT NULL REFERENCES groups(id) ON DELETE CASCADE,
        author_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        text TEXT NOT NULL DEFAULT '',
        media TEXT NOT NULL DEFAULT '[]',
        is_pinned INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL
      );
      CREATE INDEX group_posts_group ON group_posts(group_id, created_at);

      CREATE TABLE group_post_likes (
        post_id TEXT NOT NULL REFERENCES group_posts(id) ON DELETE CASCADE,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL,
        PRIMARY KEY (post_id, user_id)
      );

      CREATE TABLE group_post_comments (
        id TEXT PRIMARY KEY,
        post_id TEXT NOT NULL REFERENCES group_posts(id) ON DELETE CASCADE,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        text TEXT NOT NULL,
        created_at TEXT NOT NULL
      );
      CREATE INDEX group_post_comments_post ON group_post_comments(post_id, created_at);

      CREATE TABLE group_stories (
        id TEXT PRIMARY KEY,
        group_id TEXT NOT NULL REFERENCES groups(id) ON DELETE CASCADE,
        author_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        text TEXT NOT NULL DEFAULT '',
        media TEXT NOT NULL DEFAULT '[]',
        audience_role_id TEXT,
        created_at TEXT NOT NULL,
        expires_at TEXT NOT NULL
      );
      CREATE INDEX group_stories_group ON group_stories(group_id, expires_at);

      CREATE TABLE group_story_likes (
        story_id TEXT NOT NULL REFERENCES group_stories(id) ON DELETE CASCADE,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        PRIMARY KEY (story_id, user_id)
      );

      CREATE TABLE todo_columns (
        id TEXT PRIMARY KEY,
        channel_id TEXT NOT NULL REFERENCES group_channels(id) ON DELETE CASCADE,
        title TEXT NOT NULL,
        position INTEGER NOT NULL
      );
      CREATE INDEX todo_columns_channel ON todo_columns(channel_id);

      CREATE TABLE todo_items (
        id TEXT PRIMARY KEY,
        channel_id TEXT NOT NULL REFERENCES group_channels(id) ON DELETE CASCADE,
        column_id TEXT NOT NULL REFERENCES todo_columns(id) ON DELETE CASCADE,
        title TEXT NOT NULL,
        position INTEGER NOT NULL,
        is_completed INTEGER NOT NULL DEFAULT 0
      );
      CREATE INDEX todo_items_channel ON todo_items(channel_id);
    `,
  },
  {
    version: 7,
    sql: `
      -- Saves of group posts; the post table of the feed cannot name a group post.
      CREATE TABLE group_post_saves (
        post_id TEXT NOT NULL REFERENCES group_posts(id) ON DELETE CASCADE,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL,
        PRIMARY KEY (user_id, post_id)
      );
    `,
  },
];
