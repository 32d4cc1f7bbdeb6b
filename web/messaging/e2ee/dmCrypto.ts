/**
 * The encryption service of one messages view: the device key pair and id, registration with
 * the service, the device lists of both users, and encryption and decryption of texts and files.
 */
import {
  exportPublicJwk,
  getOrCreateDeviceId,
  loadOrCreateDeviceKeyPair,
  type DeviceIdSources,
  type StorageLike,
} from './deviceIdentity';
import {
  decryptFileBody,
  encryptFileBody,
  fetchEncryptedFile,
  messageTypeForMime,
  mimeTypeOf,
  parseFileDescriptor,
  resolveEncryptedFileAddress,
  type FileMessageType,
} from './files';
import type { KeyStore } from './keyStore';
import {
  LOCK_MARK,
  decryptOwnCopy,
  encryptForDevice,
  normalizeDevices,
  uniqueDevices,
  type EncryptedPayload,
  type UserDevice,
} from './payloads';
import type { RegisterDeviceRequest } from '@velmora/contract';
import { record as recordOf } from '../../core/wire';
import { safetyCode } from './safetyCode';

export const DEVICE_NAME = 'Desktop App';
export const DEVICE_CACHE_MS = 300_000;
export const INIT_FAILED_LOG = '[E2EE] desktop init failed:';

/** The REST calls the service needs; the shared API client satisfies it. */
export interface DeviceHttp {
  get(url: string): Promise<{ data: unknown }>;
  post(url: string, body: unknown): Promise<{ data: unknown }>;
}

export interface DmCryptoDeps {
  http: DeviceHttp;
  /** Null where the webview has no IndexedDB: set-up is then skipped. */
  keyStore: KeyStore | null;
  storage: StorageLike;
  /** Null where the webview has no Web Crypto: set-up is then skipped. */
  subtle: SubtleCrypto | null;
  fetchFile: typeof fetch;
  pageOrigin: string;
  now?: () => number;
  deviceIdSources?: DeviceIdSources;
  logError?: (prefix: string, error: unknown) => void;
}

export interface EncryptResult {
  encryptedPayloads: EncryptedPayload[];
  isE2EE: boolean;
}

export interface EncryptedFileResult extends EncryptResult {
  encryptedBuffer: Uint8Array;
  fileName: string;
  mimeType: string;
  messageType: FileMessageType;
}

/** A file to send: a Blob, usually a File with its name. */
export type OutgoingFile = Blob & { name?: string };

interface CacheEntry {
  devices: UserDevice[];
  expiresAt: number;
}

/**
 * Set-ups of this installation (the messages page, the dock, a token change, the session start)
 * run one after another: each finds the key pair an earlier one stored instead of making its own,
 * so the key the service has registered last is always the stored one.
 */
let setupQueue: Promise<unknown> = Promise.resolve();

function oneAtATime<T>(run: () => Promise<T>): Promise<T> {
  const next = setupQueue.then(run, run);
  setupQueue = next.catch(() => undefined);
  return next;
}

export class DmCrypto {
  private keyPair: CryptoKeyPair | null = null;
  private publicJwk: JsonWebKey | null = null;
  private ownDeviceId: string | null = null;
  private isReady = false;
  /** The token the last completed registration was made with. */
  private registeredWith: string | null = null;
  private readonly cache = new Map<string, CacheEntry>();
  private readonly now: () => number;

  constructor(
    private readonly deps: DmCryptoDeps,
    private readonly myUserId: string | null,
    private token: string | null = null,
  ) {
    this.now = deps.now ?? Date.now;
  }

  get ready(): boolean {
    return this.isReady;
  }

  get deviceId(): string | null {
    return this.ownDeviceId;
  }

  /** The exported own public key, once set up. */
  get publicKeyJwk(): JsonWebKey | null {
    return this.publicJwk;
  }

  /**
   * Loads or creates the key pair, registers this device and becomes ready. Runs on start and on
   * every token change; `isCurrent` turning false (the view went away or a newer run started)
   * keeps a late result from being applied. Resolves with `ready`.
   */
  async setup(token: string | null, isCurrent: () => boolean = () => true): Promise<boolean> {
    this.token = token;
    const { keyStore, subtle } = this.deps;
    if (!token || !keyStore || !subtle) return this.isReady;
    return oneAtATime(async () => {
      // Another view already registered this installation with the same token.
      if (this.isReady && this.registeredWith === token) return true;
      try {
        const keyPair = await loadOrCreateDeviceKeyPair(keyStore, subtle);
        const publicJwk = await exportPublicJwk(keyPair.publicKey, subtle);
        const deviceId = getOrCreateDeviceId(this.deps.storage, this.deps.deviceIdSources);
        const body: RegisterDeviceRequest = {
          deviceId,
          deviceName: DEVICE_NAME,
          publicKey: publicJwk as Record<string, unknown>,
        };
        await this.deps.http.post('/api/user/devices', body);
        if (!isCurrent()) return this.isReady;
        this.keyPair = keyPair;
        this.publicJwk = publicJwk;
        this.ownDeviceId = deviceId;
        this.isReady = true;
        this.registeredWith = token;
      } catch (error) {
        if (isCurrent()) {
          this.isReady = false;
          this.registeredWith = null;
          this.log(INIT_FAILED_LOG, error);
        }
      }
      return this.isReady;
    });
  }

  private log(prefix: string, error: unknown): void {
    if (this.deps.logError) this.deps.logError(prefix, error);
    else console.error(prefix, error);
  }

  /** The devices of one user, served from a five-minute cache. A failed request rejects. */
  async devicesOf(userId: string): Promise<UserDevice[]> {
    const cached = this.cache.get(userId);
    if (cached && cached.expiresAt > this.now()) return cached.devices;
    let devices: UserDevice[];
    if (this.myUserId && userId === this.myUserId) {
      const response = await this.deps.http.get('/api/user/devices');
      devices = normalizeDevices(recordOf(response.data).devices);
    } else {
      const response = await this.deps.http.get(`/api/users/${encodeURIComponent(userId)}`);
      devices = normalizeDevices(recordOf(recordOf(response.data).user).devices);
    }
    // An empty list is not kept: a peer who registers a first device moments later must get
    // a copy of the next message, not "no copy for this device" for five minutes.
    if (devices.length > 0) {
      this.cache.set(userId, { devices, expiresAt: this.now() + DEVICE_CACHE_MS });
    }
    return devices;
  }

  /** One copy per device of the peer and of the own user (the peer's first). */
  async encrypt(peerId: string, text: string): Promise<EncryptResult> {
    const { subtle } = this.deps;
    const senderDeviceId = this.ownDeviceId;
    if (!this.keyPair || !senderDeviceId || !subtle)
      return { encryptedPayloads: [], isE2EE: false };
    const [peerDevices, ownDevices] = await Promise.all([
      this.devicesOf(peerId),
      this.myUserId ? this.devicesOf(this.myUserId) : Promise.resolve([]),
    ]);
    const devices = uniqueDevices(peerDevices, ownDevices);
    if (devices.length === 0) return { encryptedPayloads: [], isE2EE: false };
    const encryptedPayloads = await Promise.all(
      devices.map((device) => encryptForDevice(subtle, text, device, senderDeviceId)),
    );
    return { encryptedPayloads, isE2EE: true };
  }

  /** The text of this device's copy; empty before set-up or without copies. Never throws. */
  async decrypt(payloads: unknown): Promise<string> {
    const { subtle } = this.deps;
    if (!this.keyPair || !this.ownDeviceId || !subtle) return '';
    if (!Array.isArray(payloads) || payloads.length === 0) return '';
    return decryptOwnCopy(subtle, payloads, this.ownDeviceId, this.keyPair.privateKey);
  }

  async encryptFileMessage(peerId: string, file: OutgoingFile): Promise<EncryptedFileResult> {
    const mimeType = mimeTypeOf(file);
    const fileName = typeof file.name === 'string' ? file.name : '';
    const messageType = messageTypeForMime(mimeType);
    const { subtle } = this.deps;
    if (!this.keyPair || !this.ownDeviceId || !subtle) {
      return {
        encryptedBuffer: new Uint8Array(0),
        encryptedPayloads: [],
        isE2EE: false,
        fileName,
        mimeType,
        messageType,
      };
    }
    const { encryptedBuffer, fileKey } = await encryptFileBody(subtle, await file.arrayBuffer());
    const descriptor = JSON.stringify({ fileKey, mimeType, fileName, size: file.size });
    const { encryptedPayloads, isE2EE } = await this.encrypt(peerId, descriptor);
    return { encryptedBuffer, encryptedPayloads, isE2EE, fileName, mimeType, messageType };
  }

  /**
   * Opens an encrypted file: null when this device holds no usable copy; rejects when the fetch
   * fails ("Encrypted file fetch failed") or the body does not pass the AES-GCM check.
   */
  async decryptFileMessage(
    payloads: unknown,
    fileUrl: string | null | undefined,
    apiBase: string,
  ): Promise<Blob | null> {
    const { subtle } = this.deps;
    if (!subtle || !Array.isArray(payloads) || payloads.length === 0 || !fileUrl) return null;
    const text = await this.decrypt(payloads);
    if (!text || text.startsWith(LOCK_MARK)) return null;
    const descriptor = parseFileDescriptor(text);
    if (!descriptor) return null;
    const address = resolveEncryptedFileAddress(fileUrl, apiBase, this.deps.pageOrigin);
    const body = await fetchEncryptedFile(
      this.deps.fetchFile,
      address,
      apiBase,
      this.deps.pageOrigin,
      this.token,
    );
    return decryptFileBody(subtle, descriptor, body);
  }

  async getMyFingerprint(): Promise<string | null> {
    if (!this.publicJwk || !this.deps.subtle) return null;
    return safetyCode(this.deps.subtle, this.publicJwk);
  }

  /** The code of the peer's first listed device, as shown in the dialog. */
  async getPeerFingerprint(peerId: string): Promise<string | null> {
    const [first] = await this.devicesOf(peerId);
    if (!first || !this.deps.subtle) return null;
    return safetyCode(this.deps.subtle, first.publicKeyJwk);
  }

  /** The codes of every peer device, in list order: what a verification is bound to. */
  async getPeerSafetyCodes(peerId: string): Promise<string[]> {
    const { subtle } = this.deps;
    if (!subtle) return [];
    const devices = await this.devicesOf(peerId);
    return Promise.all(devices.map((device) => safetyCode(subtle, device.publicKeyJwk)));
  }
}
