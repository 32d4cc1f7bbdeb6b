/**
 * The torrents one messages view knows of: the files it seeds and the downloads it started,
 * newest first. Torrents themselves live in the page-wide client as long as the page does; a
 * view only stops copying their progress when it goes away.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { bareFileName } from '../p2p/checks';
import { formatSize } from '../format';
import { saveThroughWebview } from '../saveThroughWebview';
import { TRACKERS, infoHashFromMagnet, sanitizeMagnetTrackers } from './trackers';
import { getWebTorrentClient, type TorrentHandle } from './webtorrent';

export const SEED_TIMEOUT_MS = 10_000;
export const SEED_TIMEOUT_TEXT = 'Seed timeout';
/**
 * A download with no peer for this long gives up: the seeder has gone (or never came), and the
 * card offers to try again instead of waiting at 0 % for ever.
 */
export const NO_PEER_GIVE_UP_MS = 30_000;

export interface TorrentTransfer {
  infoHash: string;
  name: string;
  size: number;
  magnetURI: string;
  /** 0 to 1. */
  progress: number;
  downloadSpeed: number;
  uploadSpeed: number;
  done: boolean;
  status: 'seeding' | 'downloading' | 'error';
  objectURL?: string;
  errorMsg?: string;
}

export interface WebTorrentHandle {
  transfers: TorrentTransfer[];
  seedFile(file: File): Promise<string>;
  downloadTorrent(magnetURI: string, name: string, size: number): Promise<void>;
  cancelTorrent(infoHash: string): void;
  formatSize(bytes: number): string;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function useWebTorrent(): WebTorrentHandle {
  const [transfers, setTransfers] = useState<TorrentTransfer[]>([]);
  const timers = useRef(new Map<string, ReturnType<typeof setInterval>>());
  const urls = useRef(new Set<string>());
  const mounted = useRef(true);

  const update = useCallback((infoHash: string, change: Partial<TorrentTransfer>) => {
    if (!mounted.current) return;
    setTransfers((list) =>
      list.map((entry) => (entry.infoHash === infoHash ? { ...entry, ...change } : entry)),
    );
  }, []);

  const stopCopying = useCallback((infoHash: string) => {
    const timer = timers.current.get(infoHash);
    if (timer !== undefined) clearInterval(timer);
    timers.current.delete(infoHash);
  }, []);

  const copyEvery = useCallback(
    (infoHash: string, ms: number, read: () => Partial<TorrentTransfer>) => {
      stopCopying(infoHash);
      timers.current.set(
        infoHash,
        setInterval(() => update(infoHash, read()), ms),
      );
    },
    [stopCopying, update],
  );

  useEffect(() => {
    mounted.current = true;
    const ownTimers = timers.current;
    const ownUrls = urls.current;
    return () => {
      mounted.current = false;
      for (const timer of ownTimers.values()) clearInterval(timer);
      ownTimers.clear();
      for (const url of ownUrls) URL.revokeObjectURL(url);
      ownUrls.clear();
    };
  }, []);

  const seedFile = useCallback(
    async (file: File): Promise<string> => {
      const client = await getWebTorrentClient();
      const torrent = await new Promise<TorrentHandle>((resolve, reject) => {
        let started: TorrentHandle | null = null;
        const timer = setTimeout(() => {
          started?.destroy();
          reject(new Error(SEED_TIMEOUT_TEXT));
        }, SEED_TIMEOUT_MS);
        started = client.seed(
          file,
          {
            name: file.name,
            announce: [...TRACKERS],
            // Every tracker its own tier: each is tried, none waits for another.
            announceList: TRACKERS.map((tracker) => [tracker]),
          },
          (ready) => {
            clearTimeout(timer);
            resolve(ready);
          },
        );
        started.on('error', (error) => {
          clearTimeout(timer);
          reject(error instanceof Error ? error : new Error(errorText(error)));
        });
      });
      const magnetURI = sanitizeMagnetTrackers(torrent.magnetURI, TRACKERS);
      const entry: TorrentTransfer = {
        infoHash: torrent.infoHash,
        name: file.name,
        size: file.size,
        magnetURI,
        progress: 1,
        downloadSpeed: 0,
        uploadSpeed: 0,
        done: true,
        status: 'seeding',
      };
      if (mounted.current) {
        setTransfers((list) => [entry, ...list.filter((e) => e.infoHash !== entry.infoHash)]);
      }
      copyEvery(torrent.infoHash, 1000, () => ({ uploadSpeed: torrent.uploadSpeed }));
      return magnetURI;
    },
    [copyEvery],
  );

  const downloadTorrent = useCallback(
    async (magnetURI: string, name: string, size: number): Promise<void> => {
      const infoHash = infoHashFromMagnet(magnetURI);
      const fresh: TorrentTransfer = {
        infoHash,
        name,
        size,
        magnetURI,
        progress: 0,
        downloadSpeed: 0,
        uploadSpeed: 0,
        done: false,
        status: 'downloading',
      };
      setTransfers((list) =>
        list.some((entry) => entry.infoHash === infoHash)
          ? list.map((entry) => (entry.infoHash === infoHash ? fresh : entry))
          : [fresh, ...list],
      );
      try {
        if (!infoHash) throw new Error('Geçersiz magnet bağlantısı');
        const client = await getWebTorrentClient();
        const torrent =
          (await client.get(infoHash)) ??
          client.add(sanitizeMagnetTrackers(magnetURI, TRACKERS), { announce: [...TRACKERS] });
        let lastPeerAt = Date.now();
        copyEvery(infoHash, 500, () => {
          if (torrent.numPeers > 0 || torrent.done) lastPeerAt = Date.now();
          else if (Date.now() - lastPeerAt >= NO_PEER_GIVE_UP_MS) {
            // Dropped from the client too, so trying again looks for the swarm afresh.
            stopCopying(infoHash);
            client.remove(infoHash, undefined, () => undefined);
            return { status: 'error', downloadSpeed: 0 };
          }
          return {
            progress: torrent.progress,
            downloadSpeed: torrent.downloadSpeed,
            uploadSpeed: torrent.uploadSpeed,
          };
        });
        torrent.on('error', (error) => {
          stopCopying(infoHash);
          update(infoHash, { status: 'error', errorMsg: errorText(error) });
        });
        const finish = async () => {
          stopCopying(infoHash);
          try {
            const first = torrent.files[0];
            let objectURL: string | undefined;
            if (first) {
              objectURL = URL.createObjectURL(await first.blob());
              urls.current.add(objectURL);
              saveThroughWebview(objectURL, bareFileName(first.name || name));
            }
            update(infoHash, { done: true, progress: 1, objectURL, status: 'seeding' });
          } catch (error) {
            update(infoHash, { status: 'error', errorMsg: errorText(error) });
          }
        };
        if (torrent.done) void finish();
        else torrent.on('done', () => void finish());
      } catch (error) {
        stopCopying(infoHash);
        update(infoHash, { status: 'error', errorMsg: errorText(error) });
      }
    },
    [copyEvery, stopCopying, update],
  );

  const cancelTorrent = useCallback(
    (infoHash: string) => {
      stopCopying(infoHash);
      void getWebTorrentClient()
        .then((client) => client.remove(infoHash, undefined, () => undefined))
        .catch(() => undefined);
      setTransfers((list) => list.filter((entry) => entry.infoHash !== infoHash));
    },
    [stopCopying],
  );

  return useMemo(
    () => ({ transfers, seedFile, downloadTorrent, cancelTorrent, formatSize }),
    [transfers, seedFile, downloadTorrent, cancelTorrent],
  );
}
