/**
 * A message file's address as something an element can load. Local addresses (data:, blob:)
 * and outside web addresses are used as they are; a stored upload is fetched with the session
 * token (a bare src would carry none) and shown through an object URL.
 */
import { fetchProtectedUploadBlob, normalizeUploadsFileName } from '../../core/api';
import { useMediaObjectUrl } from '../../core/components/useMediaObjectUrl';

export function isLocalAddress(address: string): boolean {
  return /^(data|blob):/i.test(address);
}

/** The stored upload an address names, or null for a local or outside one. */
export function storedPath(address: string | null | undefined): string | null {
  if (!address || isLocalAddress(address)) return null;
  return normalizeUploadsFileName(address);
}

export function useStoredMedia(address: string | null | undefined): {
  url: string | null;
  loading: boolean;
} {
  const stored = storedPath(address);
  const { url, settled } = useMediaObjectUrl(stored, fetchProtectedUploadBlob);
  if (!address) return { url: null, loading: false };
  if (stored === null) return { url: address, loading: false };
  return { url, loading: !settled };
}
