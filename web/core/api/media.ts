/**
 * Stored uploads are protected by the bearer token, so media is fetched as a blob and shown
 * through a local object URL. Absolute http(s) addresses are shown directly.
 */
import { useAppStore } from '../store';
import { api } from './httpClient';
import { trimTrailingSlash } from './plainHttp';

const UPLOADS = 'uploads/';

function isAbsoluteHttp(value: string): boolean {
  return /^https?:\/\//i.test(value);
}

/** The "uploads/…" path of a stored upload, or null when the value is not one. */
export function normalizeUploadsFileName(value: unknown): string | null {
  if (typeof value !== 'string' || value.trim() === '') return null;
  let path = value.trim().replace(/\\/g, '/');
  if (path === 'text-only' || isAbsoluteHttp(path)) return null;
  path = path.replace(/^\/+/, '');
  if (path.startsWith('public/') && path.slice('public/'.length).startsWith(UPLOADS)) {
    return path.slice('public/'.length);
  }
  if (path.startsWith(UPLOADS)) return path;
  const at = path.indexOf(UPLOADS);
  return at >= 0 ? path.slice(at) : null;
}

/** `signal` lets a view that no longer shows the media stop its download. */
export async function fetchProtectedUploadBlob(path: unknown, signal?: AbortSignal): Promise<Blob> {
  const fileName = normalizeUploadsFileName(path);
  if (fileName === null) throw new Error('invalid path');
  const response = await api.get<Blob>(
    `/api/stories/media?fileName=${encodeURIComponent(fileName)}`,
    { responseType: 'blob', signal },
  );
  return response.data;
}

function serviceBase(): string {
  return trimTrailingSlash(useAppStore.getState().apiBaseUrl);
}

function sameOrigin(url: string, base: string): boolean {
  try {
    return new URL(url).origin === new URL(base).origin;
  } catch {
    return false;
  }
}

/** Where a media path that is not a stored upload lives on the service. */
export function serviceMediaUrl(path: string, base: string = serviceBase()): string {
  if (isAbsoluteHttp(path)) return path;
  if (path.startsWith('/')) return base + path;
  return `${base}/api/user/profile-image?fileName=${encodeURIComponent(path)}`;
}

export async function fetchAnyMediaAsBlobWithAuth(
  path: unknown,
  signal?: AbortSignal,
): Promise<Blob> {
  if (normalizeUploadsFileName(path) !== null) return fetchProtectedUploadBlob(path, signal);
  const { token } = useAppStore.getState();
  if (!token) throw new Error('no token');
  const trimmed = typeof path === 'string' ? path.trim() : '';
  if (!trimmed) throw new Error('invalid path');
  const base = serviceBase();
  const url = serviceMediaUrl(trimmed, base);
  const headers: Record<string, string> = {};
  // The token only ever goes to our own service.
  if (sameOrigin(url, base)) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(url, { headers, signal });
  if (!response.ok) throw new Error('media fetch failed');
  return response.blob();
}

export function displayProfileImage(
  user: { profileImage?: unknown; picture?: unknown } | null | undefined,
): string | undefined {
  if (typeof user?.profileImage === 'string' && user.profileImage) return user.profileImage;
  if (typeof user?.picture === 'string' && user.picture) return user.picture;
  return undefined;
}

export function isVideoSource(src: string): boolean {
  return /\.(mp4|mov|webm)$/i.test(src.trim());
}
