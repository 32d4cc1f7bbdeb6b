/** The webview's own parts for the encryption service: shared API client, IndexedDB, storage. */
import { api } from '../../core/api';
import { MemoryStorage, type StorageLike } from './deviceIdentity';
import type { DmCryptoDeps } from './dmCrypto';
import { IndexedDbKeyStore } from './keyStore';

function webStorage(): StorageLike {
  try {
    if (typeof localStorage !== 'undefined') return localStorage;
  } catch {
    // Storage access can throw where it is disabled; fall through.
  }
  return new MemoryStorage();
}

export function browserDmCryptoDeps(): DmCryptoDeps {
  const webCrypto = typeof globalThis.crypto === 'undefined' ? undefined : globalThis.crypto;
  const subtle = webCrypto?.subtle ?? null;
  return {
    http: api,
    keyStore: typeof indexedDB === 'undefined' ? null : new IndexedDbKeyStore(indexedDB),
    storage: webStorage(),
    subtle,
    fetchFile: (input, init) => fetch(input, init),
    pageOrigin: typeof window === 'undefined' ? '' : window.location.origin,
    deviceIdSources:
      typeof webCrypto?.randomUUID === 'function'
        ? { randomUUID: () => webCrypto.randomUUID() }
        : {},
  };
}
