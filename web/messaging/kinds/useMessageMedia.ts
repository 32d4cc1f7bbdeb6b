/**
 * What one messages view keeps for the files of its messages: the local addresses of the
 * encrypted files opened so far (each opened once, on click, kept as long as the view), the ones
 * being opened, and the picture or video shown full-window.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { MediaPreviewTarget } from './MediaPreview';

export interface MessageMediaHandle {
  decrypted: Readonly<Record<string, string>>;
  decrypting: ReadonlySet<string>;
  openEncrypted(key: string, payloads: unknown, fileUrl: string): void;
  preview: MediaPreviewTarget | null;
  showPreview(target: MediaPreviewTarget): void;
  closePreview(): void;
}

/** Opens an encrypted file: its plain content, or null when this device cannot. */
export type DecryptFile = (payloads: unknown, fileUrl: string) => Promise<Blob | null>;

export function useMessageMedia(decryptFile: DecryptFile): MessageMediaHandle {
  const [decrypted, setDecrypted] = useState<Record<string, string>>({});
  const [decrypting, setDecrypting] = useState<ReadonlySet<string>>(new Set());
  const [preview, setPreview] = useState<MediaPreviewTarget | null>(null);
  const busy = useRef(new Set<string>());
  const opened = useRef(new Map<string, string>());
  const live = useRef(true);
  const decryptRef = useRef(decryptFile);
  useEffect(() => {
    decryptRef.current = decryptFile;
  });

  useEffect(() => {
    live.current = true;
    const urls = opened.current;
    return () => {
      live.current = false;
      for (const url of urls.values()) URL.revokeObjectURL(url);
      urls.clear();
    };
  }, []);

  const openEncrypted = useCallback((key: string, payloads: unknown, fileUrl: string) => {
    if (busy.current.has(key) || opened.current.has(key)) return;
    busy.current.add(key);
    setDecrypting(new Set(busy.current));
    decryptRef
      .current(payloads, fileUrl)
      .then((blob) => {
        if (!blob || !live.current) return;
        const url = URL.createObjectURL(blob);
        opened.current.set(key, url);
        setDecrypted((map) => ({ ...map, [key]: url }));
      })
      .catch((error) => console.warn('[E2EE] file could not be opened', error))
      .finally(() => {
        busy.current.delete(key);
        if (live.current) setDecrypting(new Set(busy.current));
      });
  }, []);

  const closePreview = useCallback(() => setPreview(null), []);

  return useMemo(
    () => ({
      decrypted,
      decrypting,
      openEncrypted,
      preview,
      showPreview: setPreview,
      closePreview,
    }),
    [decrypted, decrypting, openEncrypted, preview, closePreview],
  );
}
