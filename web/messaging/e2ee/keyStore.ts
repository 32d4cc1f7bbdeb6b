/**
 * Where the installation's device key pair lives. The key objects are stored as they are (a
 * non-exportable private key can be persisted by IndexedDB, never read out), behind a small
 * interface so logic and tests do not depend on a browser database.
 */

export const KEY_DATABASE_NAME = 'velmora_desktop_e2ee_v1';
export const KEY_DATABASE_VERSION = 1;
export const KEY_OBJECT_STORE = 'keypairs';
export const PRIMARY_KEY_ID = 'primary';

export interface DeviceKeyRecord {
  id: string;
  publicKey: CryptoKey;
  privateKey: CryptoKey;
}

export interface KeyStore {
  get(id: string): Promise<DeviceKeyRecord | undefined>;
  put(record: DeviceKeyRecord): Promise<void>;
}

export class MemoryKeyStore implements KeyStore {
  private readonly records = new Map<string, DeviceKeyRecord>();

  get(id: string): Promise<DeviceKeyRecord | undefined> {
    return Promise.resolve(this.records.get(id));
  }

  put(record: DeviceKeyRecord): Promise<void> {
    this.records.set(record.id, record);
    return Promise.resolve();
  }
}

function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('IndexedDB request failed'));
  });
}

function openKeyDatabase(factory: IDBFactory): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = factory.open(KEY_DATABASE_NAME, KEY_DATABASE_VERSION);
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(KEY_OBJECT_STORE)) {
        db.createObjectStore(KEY_OBJECT_STORE, { keyPath: 'id' });
      }
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('IndexedDB open failed'));
    request.onblocked = () => reject(new Error('IndexedDB open blocked'));
  });
}

function isKeyRecord(value: unknown): value is DeviceKeyRecord {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Record<string, unknown>;
  return (
    typeof record.id === 'string' &&
    typeof record.publicKey === 'object' &&
    record.publicKey !== null &&
    typeof record.privateKey === 'object' &&
    record.privateKey !== null
  );
}

/** The browser's key database; each call opens and closes it, so no connection outlives a view. */
export class IndexedDbKeyStore implements KeyStore {
  constructor(private readonly factory: IDBFactory) {}

  private async withStore<T>(
    mode: IDBTransactionMode,
    run: (store: IDBObjectStore) => IDBRequest<T>,
  ): Promise<T> {
    const db = await openKeyDatabase(this.factory);
    try {
      const transaction = db.transaction(KEY_OBJECT_STORE, mode);
      const done = new Promise<void>((resolve, reject) => {
        transaction.oncomplete = () => resolve();
        transaction.onerror = () => reject(transaction.error ?? new Error('IndexedDB failed'));
        transaction.onabort = () => reject(transaction.error ?? new Error('IndexedDB aborted'));
      });
      const [result] = await Promise.all([
        requestResult(run(transaction.objectStore(KEY_OBJECT_STORE))),
        done,
      ]);
      return result;
    } finally {
      db.close();
    }
  }

  async get(id: string): Promise<DeviceKeyRecord | undefined> {
    const value: unknown = await this.withStore('readonly', (store) => store.get(id));
    return isKeyRecord(value) ? value : undefined;
  }

  async put(record: DeviceKeyRecord): Promise<void> {
    await this.withStore('readwrite', (store) => store.put(record));
  }
}
