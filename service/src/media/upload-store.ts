import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { prepareIncomingFolder, type ReceivedFile } from '../http/bodies';
import { ErrorText, HttpError } from '../http/errors';
import type { UploadRecord, UploadsRepository } from '../repositories/uploads';

/** Stored uploads are named "uploads/<folder>/<file>" and live under <data>/uploads. */
export const UPLOADS_PREFIX = 'uploads/';

const SEGMENT = /^[A-Za-z0-9][A-Za-z0-9._-]{0,199}$/;

// Maps, not object literals: the keys come from outside ("__proto__", "constructor").
const CONTENT_TYPES = new Map<string, string>([
  ['.png', 'image/png'],
  ['.jpg', 'image/jpeg'],
  ['.jpeg', 'image/jpeg'],
  ['.gif', 'image/gif'],
  ['.webp', 'image/webp'],
  ['.mp4', 'video/mp4'],
  ['.webm', 'video/webm'],
  ['.mov', 'video/quicktime'],
  ['.mp3', 'audio/mpeg'],
  ['.ogg', 'audio/ogg'],
  ['.wav', 'audio/wav'],
  ['.m4a', 'audio/mp4'],
  ['.pdf', 'application/pdf'],
  ['.txt', 'text/plain; charset=utf-8'],
]);

export function contentTypeOf(file: string): string {
  return CONTENT_TYPES.get(path.extname(file).toLowerCase()) ?? 'application/octet-stream';
}

export interface ImageType {
  extension: string;
  /** Leading bytes every file of the type starts with (null: any byte). */
  magic: (number | null)[];
}

export const IMAGE_TYPES = new Map<string, ImageType>([
  ['image/png', { extension: '.png', magic: [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a] }],
  ['image/jpeg', { extension: '.jpg', magic: [0xff, 0xd8, 0xff] }],
  ['image/gif', { extension: '.gif', magic: [0x47, 0x49, 0x46, 0x38] }],
  ['image/webp', { extension: '.webp', magic: [0x52, 0x49, 0x46, 0x46, null, null, null, null, 0x57, 0x45, 0x42, 0x50] }],
]);

const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

/** Decodes strict base64 (white space allowed), refusing anything else. */
export function decodeBase64(text: string): Buffer {
  const compact = text.replace(/\s+/g, '');
  if (compact.length === 0 || compact.length % 4 === 1 || !BASE64.test(compact)) {
    throw new HttpError(400, ErrorText.invalidBase64);
  }
  return Buffer.from(compact, 'base64');
}

/**
 * Who besides the owner may see an upload of one kind: profile images every signed-in user,
 * a group's files its members, a post's media the post's audience.
 */
export type AudienceRule = (viewerId: string, upload: UploadRecord) => boolean;

/**
 * A feature that lets users put a stored path into something others read (a message's
 * `fileUrl`, a post's media) admits those readers. It must check `canView(author, path)` when it
 * accepts the path, so that nobody can pass on a file they could not see themselves.
 */
export type ReferenceGrant = (viewerId: string, path: string) => boolean;

export interface NewUpload {
  ownerId: string;
  /** A kind registered with `registerAudience`. */
  kind: string;
  scope?: string | null;
  /** The folder below uploads/ ("profiles", "messages", ...). */
  folder: string;
  extension: string;
  /** The bytes, or a file received into the incoming folder, which is moved into place. */
  bytes: Buffer | ReceivedFile;
  namePrefix?: string;
}

export class UploadStore {
  readonly root: string;
  /** Bodies being received; outside the served names (they never start with a dot). */
  readonly incoming: string;
  private readonly audiences = new Map<string, AudienceRule>();
  private readonly grants: ReferenceGrant[] = [];

  constructor(
    dataDir: string,
    private readonly records: UploadsRepository,
  ) {
    this.root = path.join(dataDir, 'uploads');
    fs.mkdirSync(this.root, { recursive: true });
    this.incoming = path.join(this.root, '.incoming');
    prepareIncomingFolder(this.incoming);
  }

  registerAudience(kind: string, rule: AudienceRule): void {
    if (this.audiences.has(kind)) throw new Error(`upload kind ${kind} is registered twice`);
    this.audiences.set(kind, rule);
  }

  registerReferences(grant: ReferenceGrant): void {
    this.grants.push(grant);
  }

  /** Writes bytes under a fresh random name, records owner and kind, and returns the stored path. */
  async save(upload: NewUpload): Promise<string> {
    if (!this.audiences.has(upload.kind)) throw new Error(`upload kind ${upload.kind} has no audience rule`);
    if (!SEGMENT.test(upload.folder)) throw new Error(`bad upload folder ${upload.folder}`);
    const dir = path.join(this.root, upload.folder);
    await fs.promises.mkdir(dir, { recursive: true });
    const name = `${upload.namePrefix ?? ''}${randomBytes(12).toString('hex')}${upload.extension}`;
    if (Buffer.isBuffer(upload.bytes)) await fs.promises.writeFile(path.join(dir, name), upload.bytes, { flag: 'wx' });
    else await fs.promises.rename(upload.bytes.tempPath, path.join(dir, name));
    const stored = `${UPLOADS_PREFIX}${upload.folder}/${name}`;
    this.records.insert({ path: stored, ownerId: upload.ownerId, kind: upload.kind, scope: upload.scope ?? null });
    return stored;
  }

  /** The upload's record when the viewer may see it: the owner, its kind's audience, or a reader it was passed to. */
  visibleRecord(viewerId: string, stored: string): UploadRecord | null {
    const record = this.records.find(stored);
    if (!record) return null;
    if (record.ownerId === viewerId) return record;
    if (this.audiences.get(record.kind)?.(viewerId, record)) return record;
    return this.grants.some((grant) => grant(viewerId, stored)) ? record : null;
  }

  canView(viewerId: string, stored: string): boolean {
    return this.visibleRecord(viewerId, stored) !== null;
  }

  /**
   * The file on disk for a stored path the viewer may see. A file the viewer may not see is
   * "not found", exactly like a missing one, so that its existence is not revealed.
   */
  async open(viewerId: string, stored: string): Promise<string> {
    const file = await this.resolve(stored);
    if (!this.canView(viewerId, stored)) throw new HttpError(404, ErrorText.fileNotFound);
    return file;
  }

  /** The stored bytes, for a feature that hands them out itself (a view-once file); null when gone. */
  async readIfPresent(stored: string): Promise<Buffer | null> {
    try {
      return await fs.promises.readFile(await this.resolve(stored));
    } catch (error) {
      if (error instanceof HttpError) return null;
      throw error;
    }
  }

  /** Deletes a stored file and its record (a replaced profile image). */
  async remove(stored: string): Promise<void> {
    this.records.delete(stored);
    try {
      await fs.promises.unlink(await this.resolve(stored));
    } catch (error) {
      if (!(error instanceof HttpError)) throw error;
    }
  }

  /**
   * The file on disk for a stored path such as "uploads/profiles/a.png".
   * Only plain names below the uploads folder are accepted: no "..", no
   * backslashes, no absolute paths, and no symbolic link leading outside.
   */
  private async resolve(stored: string): Promise<string> {
    if (!stored.startsWith(UPLOADS_PREFIX)) throw new HttpError(400, ErrorText.invalidFileName);
    const segments = stored.slice(UPLOADS_PREFIX.length).split('/');
    if (segments.length === 0 || !segments.every((s) => SEGMENT.test(s))) {
      throw new HttpError(400, ErrorText.invalidFileName);
    }
    const candidate = path.join(this.root, ...segments);
    let real: string;
    let realRoot: string;
    try {
      [real, realRoot] = await Promise.all([fs.promises.realpath(candidate), fs.promises.realpath(this.root)]);
    } catch {
      throw new HttpError(404, ErrorText.fileNotFound);
    }
    const relative = path.relative(realRoot, real);
    if (relative === '' || relative.startsWith('..') || path.isAbsolute(relative)) {
      throw new HttpError(400, ErrorText.invalidFileName);
    }
    const stat = await fs.promises.stat(real);
    if (!stat.isFile()) throw new HttpError(404, ErrorText.fileNotFound);
    return real;
  }
}
