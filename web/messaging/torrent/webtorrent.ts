/**
 * The one module that imports the torrent library: one client per page, made on first use,
 * announcing to our tracker list and connecting peers with our own ICE configuration (so a
 * build without public servers reaches none).
 */
import { getIceConfig } from '../../calls';
import { useAppStore } from '../../core/store';
import { TRACKERS } from './trackers';

export interface TorrentFileHandle {
  name: string;
  length: number;
  blob(): Promise<Blob>;
}

/** What we use of a torrent. */
export interface TorrentHandle {
  infoHash: string;
  magnetURI: string;
  name: string;
  length: number;
  progress: number;
  downloadSpeed: number;
  uploadSpeed: number;
  /** Peers connected now. */
  numPeers: number;
  done: boolean;
  files: TorrentFileHandle[];
  on(event: 'error', listener: (error: unknown) => void): void;
  on(event: 'done' | 'ready', listener: () => void): void;
  destroy(options?: unknown, callback?: (error?: unknown) => void): void;
}

export interface TorrentClient {
  seed(
    input: File | Blob,
    options: Record<string, unknown>,
    onSeed: (torrent: TorrentHandle) => void,
  ): TorrentHandle;
  add(magnet: string, options: Record<string, unknown>): TorrentHandle;
  get(infoHash: string): Promise<TorrentHandle | null> | TorrentHandle | null;
  remove(infoHash: string, options?: unknown, callback?: (error?: unknown) => void): void;
  on(event: 'error', listener: (error: unknown) => void): void;
}

let client: Promise<TorrentClient> | null = null;

function ignorable(error: unknown): boolean {
  const message = error instanceof Error ? error.message : String(error);
  return message.includes('tracker') || message.includes('WebSocket');
}

async function createClient(): Promise<TorrentClient> {
  const { apiBaseUrl, token } = useAppStore.getState();
  // The library's browser build (its plain sources expect Node's modules), loaded only when a
  // torrent is first used: it is large and most sessions never need it.
  const [{ default: WebTorrent }, rtcConfig] = await Promise.all([
    import('webtorrent/dist/webtorrent.min.js'),
    getIceConfig(apiBaseUrl, token),
  ]);
  const created = new WebTorrent({
    tracker: { announce: [...TRACKERS], rtcConfig },
    dht: false,
    lsd: false,
    webSeeds: false,
  }) as unknown as TorrentClient;
  created.on('error', (error) => {
    // Unreachable trackers are normal on the way; the swarm goes on without them.
    if (!ignorable(error)) console.error('[WebTorrent]', error);
  });
  return created;
}

export function getWebTorrentClient(): Promise<TorrentClient> {
  client ??= createClient().catch((error) => {
    client = null;
    throw error;
  });
  return client;
}
