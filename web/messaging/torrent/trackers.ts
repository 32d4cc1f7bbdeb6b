/**
 * Where torrents are announced, and the two magnet-link helpers: the service's own tracker
 * first (a plain WebSocket on this machine when the service runs here), then the public ones a
 * build names (none in test builds).
 */
import { SERVICE_ORIGIN } from '../../core/config';

const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]', '::1']);

export function serviceTracker(origin: string, port: number): string {
  let host: string;
  try {
    host = new URL(origin).hostname;
  } catch {
    return `ws://127.0.0.1:${port}`;
  }
  if (LOOPBACK_HOSTS.has(host) || host.startsWith('127.')) return `ws://127.0.0.1:${port}`;
  return `wss://${host}:${port}`;
}

export const TRACKERS: readonly string[] = [
  serviceTracker(SERVICE_ORIGIN, __VELMORA_TRACKER_PORT__),
  ...__VELMORA_PUBLIC_TRACKERS__,
];

/** The link with its own trackers removed and exactly `trackers` added, in order. */
export function sanitizeMagnetTrackers(magnet: string, trackers: readonly string[]): string {
  const at = magnet.indexOf('?');
  const head = at < 0 ? magnet : magnet.slice(0, at);
  const query = at < 0 ? '' : magnet.slice(at + 1);
  const kept = query.split('&').filter((part) => part !== '' && !/^tr=/i.test(part));
  const added = trackers.map((tracker) => `tr=${encodeURIComponent(tracker)}`);
  return `${head}?${[...kept, ...added].join('&')}`;
}

const INFO_HASH = /xt=urn:btih:([0-9a-f]{40}|[a-z2-7]{32})(?![0-9a-z])/i;

/** The info hash of a magnet link in lower case, or '' when it names none. */
export function infoHashFromMagnet(magnet: string): string {
  const match = INFO_HASH.exec(typeof magnet === 'string' ? magnet : '');
  return match ? match[1].toLowerCase() : '';
}
