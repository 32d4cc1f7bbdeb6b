import { statement, type Db } from '../db/database';

export interface UploadRecord {
  /** "uploads/<folder>/<file>", as clients name it. */
  path: string;
  ownerId: string;
  kind: string;
  scope: string | null;
  createdAt: string;
}

interface UploadRow {
  path: string;
  owner_id: string;
  kind: string;
  scope: string | null;
  created_at: string;
}

const toRecord = (row: UploadRow): UploadRecord => ({
  path: row.path,
  ownerId: row.owner_id,
  kind: row.kind,
  scope: row.scope,
  createdAt: row.created_at,
});

export class UploadsRepository {
  constructor(private readonly db: Db) {}

  insert(record: Omit<UploadRecord, 'createdAt'>): void {
    statement(this.db, 'INSERT INTO uploads (path, owner_id, kind, scope, created_at) VALUES (?, ?, ?, ?, ?)').run(
      record.path,
      record.ownerId,
      record.kind,
      record.scope,
      new Date().toISOString(),
    );
  }

  find(path: string): UploadRecord | undefined {
    const row = statement(this.db, 'SELECT * FROM uploads WHERE path = ?').get(path) as UploadRow | undefined;
    return row ? toRecord(row) : undefined;
  }

  /** Sets the scope once the thing the file belongs to exists (a post created after its media). */
  setScope(path: string, scope: string | null): void {
    statement(this.db, 'UPDATE uploads SET scope = ? WHERE path = ?').run(scope, path);
  }

  delete(path: string): void {
    statement(this.db, 'DELETE FROM uploads WHERE path = ?').run(path);
  }
}
