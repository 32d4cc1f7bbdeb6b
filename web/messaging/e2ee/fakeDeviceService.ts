/**
 * Test support: a stand-in for the device endpoints shared by several installations, each with
 * its own key store and local storage, so tests run real Web Crypto end to end.
 */
import { MemoryStorage } from './deviceIdentity';
import { DmCrypto, type DeviceHttp, type DmCryptoDeps } from './dmCrypto';
import { MemoryKeyStore } from './keyStore';

interface StoredDevice {
  deviceId: string;
  deviceName: string;
  publicKeyJwk: unknown;
}

export interface RecordedCall {
  userId: string;
  method: 'GET' | 'POST';
  url: string;
  body?: unknown;
}

export class FakeDeviceService {
  readonly devices = new Map<string, StoredDevice[]>();
  readonly calls: RecordedCall[] = [];
  failRegistration = false;
  failDeviceLists = false;

  listOf(userId: string): StoredDevice[] {
    let list = this.devices.get(userId);
    if (!list) {
      list = [];
      this.devices.set(userId, list);
    }
    return list;
  }

  /** The HTTP client of one signed-in user. */
  httpFor(userId: string): DeviceHttp {
    return {
      get: async (url) => {
        this.calls.push({ userId, method: 'GET', url });
        if (this.failDeviceLists) throw new Error('Request failed with status code 500');
        if (url === '/api/user/devices')
          return { data: { success: true, devices: this.listOf(userId) } };
        const match = /^\/api\/users\/([^/?#]+)$/.exec(url);
        if (!match) throw new Error(`unexpected GET ${url}`);
        const id = decodeURIComponent(match[1]);
        return { data: { success: true, user: { _id: id, devices: this.listOf(id) } } };
      },
      post: async (url, body) => {
        this.calls.push({ userId, method: 'POST', url, body });
        if (url !== '/api/user/devices') throw new Error(`unexpected POST ${url}`);
        if (this.failRegistration) throw new Error('Request failed with status code 500');
        const { deviceId, deviceName, publicKey } = body as Record<string, unknown>;
        // Stored as JSON text, as the service does; member order survives.
        const entry: StoredDevice = {
          deviceId: String(deviceId),
          deviceName: String(deviceName),
          publicKeyJwk: JSON.parse(JSON.stringify(publicKey)),
        };
        const list = this.listOf(userId);
        const at = list.findIndex((device) => device.deviceId === entry.deviceId);
        if (at >= 0) list[at] = entry;
        else list.push(entry);
        return { data: { success: true } };
      },
    };
  }
}

/** One client installation: its key database and local storage outlive sign-ins. */
export class Installation {
  readonly keyStore = new MemoryKeyStore();
  readonly storage = new MemoryStorage();
  clock = 1_700_000_000_000;
  readonly errors: unknown[][] = [];
  fetchFile: typeof fetch = () => Promise.reject(new Error('no fetch in this test'));

  constructor(readonly service: FakeDeviceService) {}

  deps(userId: string): DmCryptoDeps {
    return {
      http: this.service.httpFor(userId),
      keyStore: this.keyStore,
      storage: this.storage,
      subtle: globalThis.crypto.subtle,
      fetchFile: (input, init) => this.fetchFile(input, init),
      pageOrigin: 'velmora://app',
      now: () => this.clock,
      deviceIdSources: { randomUUID: () => globalThis.crypto.randomUUID() },
      logError: (...args) => this.errors.push(args),
    };
  }

  async signIn(userId: string): Promise<DmCrypto> {
    const crypto = new DmCrypto(this.deps(userId), userId);
    await crypto.setup(`token-of-${userId}`);
    return crypto;
  }
}
