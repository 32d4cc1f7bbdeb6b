/**
 * What a receiver accepts from a peer before anything is stored: the facts of an offer, the
 * "meta" of the channel (which must repeat the accepted offer), chunk indices and lengths, and
 * the file name it will show and save under.
 */
import { P2P_CHUNK_SIZE } from '@velmora/contract';
import { text } from '../../core/wire';

export const CHUNK_SIZE = P2P_CHUNK_SIZE;
export const DEFAULT_FILE_TYPE = 'application/octet-stream';
export const FALLBACK_FILE_NAME = 'download.bin';

/** The file a transfer moves, as both ends agree on it. */
export interface TransferMeta {
  transferId: string;
  fileName: string;
  fileSize: number;
  fileType: string;
  totalChunks: number;
  /** SHA-256 of the whole file, 64 lower-case hexadecimal digits. */
  fileHash: string;
}

export function totalChunksFor(fileSize: number): number {
  return Math.ceil(fileSize / CHUNK_SIZE);
}

/** The byte length chunk `index` must have (the last one may be shorter). */
export function chunkLength(index: number, fileSize: number): number {
  return Math.max(0, Math.min(CHUNK_SIZE, fileSize - index * CHUNK_SIZE));
}

/** Byte range [start, end) of chunk `index`. */
export function chunkRange(index: number, fileSize: number): [number, number] {
  const start = index * CHUNK_SIZE;
  return [start, Math.min(fileSize, start + CHUNK_SIZE)];
}

const HASH_PATTERN = /^[0-9a-f]{64}$/;
// Characters no file system should get from a peer: separators, controls, direction marks.
// eslint-disable-next-line no-control-regex
const UNSAFE_NAME_CHARACTERS = /[\u0000-\u001f\u007f<>:"|?*\u202a-\u202e\u2066-\u2069]/g;
const MAX_NAME_LENGTH = 200;

/**
 * A peer's file name as a bare name: the last path segment, without control or reserved
 * characters, never "." or "..", "download.bin" when nothing is left.
 */
export function bareFileName(value: unknown): string {
  const raw = typeof value === 'string' ? value : '';
  const last = raw.split(/[\\/]/).pop() ?? '';
  let name = last.replace(UNSAFE_NAME_CHARACTERS, '').trim();
  // Trailing dots and spaces vanish on some systems and would change the name there.
  name = name.replace(/[. ]+$/, '');
  if (name.length > MAX_NAME_LENGTH) {
    const dot = name.lastIndexOf('.');
    const extension = dot > 0 && name.length - dot <= 16 ? name.slice(dot) : '';
    name = name.slice(0, MAX_NAME_LENGTH - extension.length) + extension;
  }
  if (name === '' || /^\.+$/.test(name)) return FALLBACK_FILE_NAME;
  return name;
}

function isSize(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
}

/**
 * The facts of an offer (or a meta) when they hold together: a safe non-negative size, the
 * chunk count that size gives, a well-formed digest. The name is kept as the peer wrote it (the
 * meta is compared with it); `bareFileName` makes it safe to show and save. Null otherwise.
 */
export function readTransferFacts(
  transferId: string,
  source: Record<string, unknown>,
): TransferMeta | null {
  const { fileSize, totalChunks, fileHash } = source;
  if (!isSize(fileSize) || typeof totalChunks !== 'number') return null;
  if (totalChunks !== totalChunksFor(fileSize)) return null;
  if (typeof fileHash !== 'string' || !HASH_PATTERN.test(fileHash)) return null;
  return {
    transferId,
    fileName: text(source.fileName),
    fileSize,
    fileType: text(source.fileType) || DEFAULT_FILE_TYPE,
    totalChunks,
    fileHash,
  };
}

/** Whether the channel's meta repeats the accepted offer exactly. */
export function sameFacts(a: TransferMeta, b: TransferMeta): boolean {
  return (
    a.fileName === b.fileName &&
    a.fileSize === b.fileSize &&
    a.fileType === b.fileType &&
    a.totalChunks === b.totalChunks &&
    a.fileHash === b.fileHash
  );
}

/** A chunk index announced by a header, or null when it names no chunk of the file. */
export function chunkIndex(value: unknown, totalChunks: number): number | null {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value < totalChunks
    ? value
    : null;
}

/** The indices of a list that name chunks of the file, each once. */
export function chunkIndexList(value: unknown, totalChunks: number): number[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<number>();
  for (const entry of value) {
    const index = chunkIndex(entry, totalChunks);
    if (index !== null) seen.add(index);
  }
  return [...seen].sort((a, b) => a - b);
}

/** "p2p_" + time in base 36 + "_" + six base-36 characters. */
export function newTransferId(now: number = Date.now()): string {
  const random = Math.random().toString(36).slice(2, 8).padEnd(6, '0');
  return `p2p_${now.toString(36)}_${random}`;
}
