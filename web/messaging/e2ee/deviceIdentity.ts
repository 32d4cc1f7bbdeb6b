/**
 * The installation's identity: one ECDH P-256 key pair and one device id, shared by every
 * account that signs in here.
 */
import { PRIMARY_KEY_ID, type KeyStore } from './keyStore';

export const DEVICE_ID_STORAGE_KEY = 'velmora_desktop_e2ee_device_id';

export const ECDH_P256: EcKeyGenParams = { name: 'ECDH', namedCurve: 'P-256' };

/** The part of local storage this module uses; tests hand in a map-backed one. */
export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export class MemoryStorage implements StorageLike {
  private readonly values = new Map<string, string>();

  getItem(key: string): string | null {
    return this.values.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    this.values.set(key, String(value));
  }

  removeItem(key: string): void {
    this.values.delete(key);
  }
}

/**
 * Reads the stored key pair or creates one. The private half is created non-exportable and is
 * only ever used for key agreement.
 */
export async function loadOrCreateDeviceKeyPair(
  store: KeyStore,
  subtle: SubtleCrypto,
): Promise<CryptoKeyPair> {
  const stored = await store.get(PRIMARY_KEY_ID);
  if (stored) return { publicKey: stored.publicKey, privateKey: stored.privateKey };
  const pair = await subtle.generateKey(ECDH_P256, false, ['deriveKey']);
  await store.put({ id: PRIMARY_KEY_ID, publicKey: pair.publicKey, privateKey: pair.privateKey });
  // What is registered must be what the store holds, should another writer have been faster.
  const kept = await store.get(PRIMARY_KEY_ID);
  return kept ? { publicKey: kept.publicKey, privateKey: kept.privateKey } : pair;
}

export function exportPublicJwk(publicKey: CryptoKey, subtle: SubtleCrypto): Promise<JsonWebKey> {
  return subtle.exportKey('jwk', publicKey);
}

export interface DeviceIdSources {
  randomUUID?: (() => string) | undefined;
  now?: () => number;
  random?: () => number;
}

export function newDeviceId(sources: DeviceIdSources = {}): string {
  if (sources.randomUUID) return sources.randomUUID();
  const now = sources.now ?? Date.now;
  const random = sources.random ?? Math.random;
  return `desktop-${now()}-${random().toString(16).slice(2)}`;
}

/** The device id of this installation, created and stored on first use. */
export function getOrCreateDeviceId(storage: StorageLike, sources: DeviceIdSources = {}): string {
  const stored = storage.getItem(DEVICE_ID_STORAGE_KEY);
  if (stored) return stored;
  const created = newDeviceId(sources);
  storage.setItem(DEVICE_ID_STORAGE_KEY, created);
  return created;
}
