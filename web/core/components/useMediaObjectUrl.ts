import { useEffect, useState } from 'react';

interface Loaded {
  key: string;
  url: string | null;
}

/**
 * Loads a blob for `key` (null: nothing to load) and exposes it as an object URL. A result for a
 * key that is no longer current is dropped (its download is aborted), and the URL is revoked when
 * the key changes or the element goes away. An empty blob or a failure yields null.
 */
export function useMediaObjectUrl(
  key: string | null,
  load: (key: string, signal: AbortSignal) => Promise<Blob>,
): { url: string | null; settled: boolean } {
  const [loaded, setLoaded] = useState<Loaded | null>(null);

  useEffect(() => {
    if (key === null) return undefined;
    let current = true;
    let created: string | null = null;
    const download = new AbortController();
    load(key, download.signal)
      .then((blob) => {
        if (!current) return;
        if (blob.size === 0) {
          setLoaded({ key, url: null });
          return;
        }
        created = URL.createObjectURL(blob);
        setLoaded({ key, url: created });
      })
      .catch(() => {
        if (current) setLoaded({ key, url: null });
      });
    return () => {
      current = false;
      download.abort();
      if (created) URL.revokeObjectURL(created);
    };
  }, [key, load]);

  if (key === null || loaded?.key !== key) return { url: null, settled: key === null };
  return { url: loaded.url, settled: true };
}
