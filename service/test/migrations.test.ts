import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import Database from 'better-sqlite3';
import { openDatabase } from '../src/db/database';
import { migrations } from '../src/db/migrations';

/** A database as an older version of the service left it: migrations up to `version` only. */
function databaseAt(version: number): string {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-migrate-')), 'velmora.sqlite');
  const db = new Database(file);
  for (const migration of migrations.filter((m) => m.version <= version)) db.exec(migration.sql);
  db.pragma(`user_version = ${version}`);
  db.close();
  return file;
}

test('an existing installation keeps its profile pictures visible', () => {
  const file = databaseAt(2);
  const old = new Database(file);
  const now = new Date().toISOString();
  const user = (id: string, image: string | null) =>
    old
      .prepare(
        `INSERT INTO users (id, email, name, profile_image, privacy, created_at, updated_at) VALUES (?, ?, 'U', ?, '{}', ?, ?)`,
      )
      .run(id, `${id}@example.com`, image, now, now);
  user('a'.repeat(24), 'uploads/profiles/a.png');
  user('b'.repeat(24), null);
  old.close();

  const db = openDatabase(file);
  assert.deepEqual(db.prepare('SELECT path, owner_id, kind FROM uploads').all(), [
    { path: 'uploads/profiles/a.png', owner_id: 'a'.repeat(24), kind: 'profile' },
  ]);
  db.close();
  fs.rmSync(path.dirname(file), { recursive: true, force: true });
});

test('edit histories move to their own table, within the caps, and the messages keep working', () => {
  const file = databaseAt(3);
  const old = new Database(file);
  const now = new Date().toISOString();
  for (const id of ['a'.repeat(24), 'b'.repeat(24)]) {
    old
      .prepare(`INSERT INTO users (id, email, name, privacy, created_at, updated_at) VALUES (?, ?, 'U', '{}', ?, ?)`)
      .run(id, `${id}@example.com`, now, now);
  }
  const history = Array.from({ length: 25 }, (_, i) => ({ content: `v${i}`, isE2EE: i % 2 === 0, editedAt: now }));
  const insert = old.prepare(
    `INSERT INTO direct_messages (id, sender_id, receiver_id, content, created_at, edited_at, edit_history)
     VALUES (?, ?, ?, 'current', ?, ?, ?)`,
  );
  insert.run('1'.repeat(24), 'a'.repeat(24), 'b'.repeat(24), now, now, JSON.stringify(history));
  insert.run('2'.repeat(24), 'a'.repeat(24), 'b'.repeat(24), now, null, 'not json');
  old.close();

  const db = openDatabase(file);
  const kept = db.prepare('SELECT message_id, content, is_e2ee FROM message_edits ORDER BY seq').all() as {
    content: string;
    is_e2ee: number;
  }[];
  assert.deepEqual(
    kept.map((e) => e.content),
    history.slice(5).map((e) => e.content),
  );
  assert.deepEqual(kept.slice(0, 2).map((e) => e.is_e2ee), [0, 1]);
  assert.equal(db.prepare("SELECT count(*) AS n FROM pragma_table_info('direct_messages') WHERE name = 'edit_history'").pluck().get(), 0);
  assert.equal(db.prepare('SELECT count(*) FROM direct_messages').pluck().get(), 2);
  db.close();
  fs.rmSync(path.dirname(file), { recursive: true, force: true });
});
