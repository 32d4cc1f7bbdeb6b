import { useEffect, useState } from 'react';

interface Loaded {
  key: string;
  url: string | null;
}

/**
 * Loads a blob for `key` (null: nothing to load) and exposes it as an object URL. A result for a
 * key that is no longer current is dropped, and the URL is revoked when the key changes or the
 * element goes away. An empty blob or a failure yields null.
 */
export function useMediaObjectUrl(
  key: string | null,
  load: (key: string) => Promise<Blob>,
): { url: string | null; settled: boolean } {
  const [loaded, setLoaded] = useState<Loaded | null>(null);

  useEffect(() => {
    if (key === null) return undefined;
    let current = true;
    let created: string | null = null;
    load(key)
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
      if (created) URL.revokeObjectURL(created);
    };
  }, [key, load]);

  if (key === null || loaded?.key !== key) return { url: null, settled: key === null };
  return { url: loaded.url, settled: true };
}
