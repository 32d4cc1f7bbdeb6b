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
