/**
 * The one source of peer-connection configuration for calls, voice rooms and peer-to-peer files:
 * the service's ICE list, cached for 20 minutes, or a fallback that never needs the service.
 * It never fails: every problem yields the fallback.
 */
import type { TurnAnswer, Wire } from '@velmora/contract';
import { list, record, wire } from '../core/wire';

export const ICE_CACHE_MS = 1_200_000;

/** Public STUN addresses baked in at build time (empty in test builds). */
const FALLBACK_STUN: readonly string[] = __VELMORA_STUN_SERVERS__;

/** What a peer connection uses when the service gives no usable list. */
export function fallbackIceConfig(): RTCConfiguration {
  return {
    iceServers: FALLBACK_STUN.map((urls) => ({ urls })),
    bundlePolicy: 'max-bundle',
    rtcpMuxPolicy: 'require',
    iceCandidatePoolSize: 4,
  };
}

let cached: { config: RTCConfiguration; expiresAt: number } | null = null;

/** Forgets the cached answer (tests, and a sign-out of one user before another signs in). */
export function clearIceConfigCache(): void {
  cached = null;
}

/**
 * Keeps an entry as the service sent it (relay credentials pass untouched); an entry without a
 * usable `urls` would make the peer connection itself throw, so it is left out.
 */
function usableEntry(entry: unknown): RTCIceServer | null {
  if (typeof entry !== 'object' || entry === null || Array.isArray(entry)) return null;
  const urls = (entry as { urls?: unknown }).urls;
  if (Array.isArray(urls)) return urls.length > 0 ? (entry as RTCIceServer) : null;
  return typeof urls === 'string' && urls !== '' ? (entry as RTCIceServer) : null;
}

export async function getIceConfig(
  apiBaseUrl: string,
  token: string | null | undefined,
): Promise<RTCConfiguration> {
  if (cached && cached.expiresAt > Date.now()) return cached.config;
  if (!token) {
    console.warn('[ICE] Missing token, using host-only fallback');
    return fallbackIceConfig();
  }
  try {
    const response = await fetch(`${apiBaseUrl.replace(/\/$/, '')}/api/turn`, {
      headers: { Authorization: `Bearer ${token}` },
    });
    if (response.status === 401) {
      console.warn('[ICE] /api/turn unauthorized, using host-only fallback');
      return fallbackIceConfig();
    }
    if (!response.ok) {
      console.error('[ICE] /api/turn failed', {
        status: response.status,
        statusText: response.statusText,
      });
      return fallbackIceConfig();
    }
    const body: Wire<TurnAnswer> = wire<TurnAnswer>(await response.json());
    const raw = list(body.iceServers);
    const kept = raw.map(usableEntry).filter((entry): entry is RTCIceServer => entry !== null);
    console.log('[ICE] ICE config received', {
      serverCount: raw.length,
      sanitizedCount: kept.length,
    });
    if (raw.length === 0) {
      console.warn('[ICE] Empty iceServers, using host-only fallback');
      return fallbackIceConfig();
    }
    const config: RTCConfiguration =
      kept.length > 0
        ? { ...(record(body) as RTCConfiguration), iceServers: kept }
        : fallbackIceConfig();
    cached = { config, expiresAt: Date.now() + ICE_CACHE_MS };
    return config;
  } catch (error) {
    console.error('[ICE] Failed to fetch /api/turn, using host-only fallback', error);
    return fallbackIceConfig();
  }
}
