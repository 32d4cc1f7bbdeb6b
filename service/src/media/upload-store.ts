import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { ErrorText, HttpError } from '../http/errors';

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

export class UploadStore {
  readonly root: string;

  constructor(dataDir: string) {
    this.root = path.join(dataDir, 'uploads');
    fs.mkdirSync(this.root, { recursive: true });
  }

  /** Writes bytes under a fresh random name and returns the stored path. */
  async save(folder: string, extension: string, bytes: Buffer, namePrefix = ''): Promise<string> {
    if (!SEGMENT.test(folder)) throw new Error(`bad upload folder ${folder}`);
    const dir = path.join(this.root, folder);
    await fs.promises.mkdir(dir, { recursive: true });
    const name = `${namePrefix}${randomBytes(12).toString('hex')}${extension}`;
    await fs.promises.writeFile(path.join(dir, name), bytes, { flag: 'wx' });
    return `${UPLOADS_PREFIX}${folder}/${name}`;
  }

  /**
   * The file on disk for a stored path such as "uploads/profiles/a.png".
   * Only plain names below the uploads folder are accepted: no "..", no
   * backslashes, no absolute paths, and no symbolic link leading outside.
   */
  async resolve(stored: string): Promise<string> {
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
