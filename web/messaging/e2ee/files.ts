/**
 * Encrypted files: the body is sealed once under a random AES-256-GCM file key; the key, name,
 * type and size travel as a descriptor inside the per-device copies.
 */
import { concatBytes } from './encoding';
import { IV_BYTES } from './payloads';

export const DEFAULT_MIME_TYPE = 'application/octet-stream';
export const FILE_FETCH_FAILED = 'Encrypted file fetch failed';

export type FileMessageType = 'image' | 'video' | 'audio' | 'file';

export interface FileDescriptor {
  fileKey: JsonWebKey;
  mimeType: string;
  fileName: string;
  size: number;
}

export function mimeTypeOf(file: { type?: string }): string {
  return file.type ? file.type : DEFAULT_MIME_TYPE;
}

export function messageTypeForMime(mimeType: string): FileMessageType {
  if (mimeType.startsWith('image/')) return 'image';
  if (mimeType.startsWith('video/')) return 'video';
  if (mimeType.startsWith('audio/')) return 'audio';
  return 'file';
}

/** Seals the whole file; returns IV + AES-GCM output and the exported file key. */
export async function encryptFileBody(
  subtle: SubtleCrypto,
  plain: ArrayBuffer,
): Promise<{ encryptedBuffer: Uint8Array; fileKey: JsonWebKey }> {
  const key = await subtle.generateKey({ name: 'AES-GCM', length: 256 }, true, [
    'encrypt',
    'decrypt',
  ]);
  const fileKey = await subtle.exportKey('jwk', key);
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const sealed = await subtle.encrypt({ name: 'AES-GCM', iv }, key, plain);
  return { encryptedBuffer: concatBytes(iv, new Uint8Array(sealed)), fileKey };
}

/** The descriptor carried by a file's copies, or null when the text is not one. */
export function parseFileDescriptor(text: string): FileDescriptor | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null) return null;
  const { fileKey, mimeType, fileName, size } = value as Record<string, unknown>;
  if (typeof fileKey !== 'object' || fileKey === null) return null;
  return {
    fileKey: fileKey as JsonWebKey,
    mimeType: typeof mimeType === 'string' && mimeType ? mimeType : DEFAULT_MIME_TYPE,
    fileName: typeof fileName === 'string' ? fileName : '',
    size: typeof size === 'number' ? size : 0,
  };
}

/** Opens an encrypted file body (IV + AES-GCM output); a failed check rejects. */
export async function decryptFileBody(
  subtle: SubtleCrypto,
  descriptor: FileDescriptor,
  body: ArrayBuffer,
): Promise<Blob> {
  const key = await subtle.importKey('jwk', descriptor.fileKey, { name: 'AES-GCM' }, false, [
    'decrypt',
  ]);
  const bytes = new Uint8Array(body);
  const plain = await subtle.decrypt(
    { name: 'AES-GCM', iv: bytes.subarray(0, IV_BYTES) },
    key,
    bytes.subarray(IV_BYTES),
  );
  return new Blob([plain], { type: descriptor.mimeType });
}

function stripLeadingSlashes(path: string): string {
  return path.replace(/^\/+/, '');
}

function decodePath(path: string): string {
  try {
    return decodeURIComponent(path);
  } catch {
    return path;
  }
}

/**
 * Where an encrypted file is fetched from. Stored uploads go through the protected media route
 * of the service; any other address is used as given.
 */
export function resolveEncryptedFileAddress(
  fileUrl: string,
  apiBase: string,
  pageOrigin: string,
): string {
  const base = apiBase.replace(/\/+$/, '') || pageOrigin;
  let path: string;
  try {
    path = stripLeadingSlashes(decodePath(new URL(fileUrl, base).pathname));
  } catch {
    path = stripLeadingSlashes(fileUrl.trim().replace(/\\/g, '/'));
  }
  if (path.startsWith('uploads/')) {
    return `${base}/api/stories/media?fileName=${encodeURIComponent(path)}`;
  }
  return fileUrl;
}

function originOf(address: string): string | null {
  try {
    return new URL(address).origin;
  } catch {
    return null;
  }
}

/** Fetches the encrypted body; the session token goes only to the service's own origin. */
export async function fetchEncryptedFile(
  fetchFn: typeof fetch,
  address: string,
  apiBase: string,
  pageOrigin: string,
  token: string | null,
): Promise<ArrayBuffer> {
  const serviceOrigin = originOf(apiBase.replace(/\/+$/, '') || pageOrigin);
  const headers: Record<string, string> = {};
  if (token && serviceOrigin !== null && originOf(address) === serviceOrigin) {
    headers.Authorization = `Bearer ${token}`;
  }
  const response = await fetchFn(address, { headers });
  if (!response.ok) throw new Error(FILE_FETCH_FAILED);
  return response.arrayBuffer();
}
