// @vitest-environment node
import { beforeEach, describe, expect, it } from 'vitest';
import { DEVICE_ID_STORAGE_KEY, getOrCreateDeviceId, MemoryStorage } from './deviceIdentity';
import { DEVICE_CACHE_MS, DmCrypto, INIT_FAILED_LOG } from './dmCrypto';
import { base64ToBytes, bytesToBase64, utf8Encode } from './encoding';
import { FakeDeviceService, Installation } from './fakeDeviceService';
import { PRIMARY_KEY_ID } from './keyStore';
import { DECRYPTION_FAILED_TEXT, NO_COPY_FOR_DEVICE_TEXT, type EncryptedPayload } from './payloads';

const ALICE = '64b000000000000000000001';
const BOB = '64b000000000000000000002';
const TEXT = 'Merhaba Bob 👋 çğıöşü';

let service: FakeDeviceService;
let aliceDesk: Installation;
let aliceLaptop: Installation;
let bobDesk: Installation;
let bobPhone: Installation;
let alice: DmCrypto;
let alice2: DmCrypto;
let bob: DmCrypto;
let bob2: DmCrypto;

beforeEach(async () => {
  service = new FakeDeviceService();
  [aliceDesk, aliceLaptop, bobDesk, bobPhone] = Array.from(
    { length: 4 },
    () => new Installation(service),
  );
  // One after the other, so each user's device list has a known order.
  alice = await aliceDesk.signIn(ALICE);
  alice2 = await aliceLaptop.signIn(ALICE);
  bob = await bobDesk.signIn(BOB);
  bob2 = await bobPhone.signIn(BOB);
});

describe('text messages across several devices of both users', () => {
  it('every device of both users reads the message; the peer comes first', async () => {
    const sent = await alice.encrypt(BOB, TEXT);
    expect(sent.isE2EE).toBe(true);
    expect(sent.encryptedPayloads.map((p) => p.deviceId)).toEqual([
      bob.deviceId,
      bob2.deviceId,
      alice.deviceId,
      alice2.deviceId,
    ]);
    const texts = await Promise.all(
      [alice, alice2, bob, bob2].map((reader) => reader.decrypt(sent.encryptedPayloads)),
    );
    expect(texts).toEqual([TEXT, TEXT, TEXT, TEXT]);
  });

  it('writes the wire format: IV + AES-GCM output in padded Base64, a fresh EC JWK per copy', async () => {
    const { encryptedPayloads } = await alice.encrypt(BOB, TEXT);
    const ephemeralKeys = new Set<string>();
    for (const payload of encryptedPayloads) {
      expect(Object.keys(payload).sort()).toEqual([
        'ciphertext',
        'deviceId',
        'ephemeralPublicKey',
        'senderDeviceId',
      ]);
      expect(payload.senderDeviceId).toBe(alice.deviceId);
      expect(payload.ciphertext).toMatch(/^[A-Za-z0-9+/]+={0,2}$/);
      expect(payload.ciphertext.length % 4).toBe(0);
      // 12-byte IV, the UTF-8 text, a 16-byte tag.
      expect(base64ToBytes(payload.ciphertext).length).toBe(12 + utf8Encode(TEXT).length + 16);
      const jwk = JSON.parse(payload.ephemeralPublicKey) as Record<string, unknown>;
      expect(jwk).toMatchObject({ kty: 'EC', crv: 'P-256' });
      expect(jwk.x).toMatch(/^[A-Za-z0-9_-]{43}$/);
      expect(jwk.y).toMatch(/^[A-Za-z0-9_-]{43}$/);
      expect(jwk).not.toHaveProperty('d');
      ephemeralKeys.add(payload.ephemeralPublicKey);
    }
    expect(ephemeralKeys.size).toBe(encryptedPayloads.length);
  });

  it('uses the raw ECDH secret as the AES-256-GCM key, with no further derivation', async () => {
    const { encryptedPayloads } = await alice.encrypt(BOB, 'x');
    const copy = encryptedPayloads[0];
    // Rebuild the copy with an independent key agreement done by hand.
    const subtle = globalThis.crypto.subtle;
    const ephemeral = await subtle.generateKey({ name: 'ECDH', namedCurve: 'P-256' }, true, [
      'deriveBits',
    ]);
    const bobKey = await subtle.importKey(
      'jwk',
      service.listOf(BOB)[0].publicKeyJwk as JsonWebKey,
      { name: 'ECDH', namedCurve: 'P-256' },
      false,
      [],
    );
    const secret = await subtle.deriveBits(
      { name: 'ECDH', public: bobKey },
      ephemeral.privateKey,
      256,
    );
    const aes = await subtle.importKey('raw', secret, 'AES-GCM', false, ['encrypt']);
    const iv = new Uint8Array(12);
    const sealed = new Uint8Array(
      await subtle.encrypt({ name: 'AES-GCM', iv }, aes, utf8Encode('hand made')),
    );
    const joined = new Uint8Array(12 + sealed.length);
    joined.set(sealed, 12);
    const handMade: EncryptedPayload = {
      ...copy,
      ciphertext: bytesToBase64(joined),
      ephemeralPublicKey: JSON.stringify(await subtle.exportKey('jwk', ephemeral.publicKey)),
    };
    expect(await bob.decrypt([handMade])).toBe('hand made');
  });

  it('a peer without devices still gets an encrypted message, with copies for the sender only', async () => {
    const carol = '64b000000000000000000003';
    const sent = await alice.encrypt(carol, TEXT);
    expect(sent.isE2EE).toBe(true);
    expect(sent.encryptedPayloads.map((p) => p.deviceId)).toEqual([
      alice.deviceId,
      alice2.deviceId,
    ]);
  });

  it('sends nothing encrypted when no device is known or before set-up', async () => {
    const lonely = new Installation(new FakeDeviceService());
    const notReady = new DmCrypto(lonely.deps(ALICE), ALICE);
    expect(await notReady.encrypt(BOB, TEXT)).toEqual({ encryptedPayloads: [], isE2EE: false });
    const { encryptedPayloads } = await alice.encrypt(BOB, TEXT);
    expect(await notReady.decrypt(encryptedPayloads)).toBe('');
  });
});

describe('decrypting the copy for this device', () => {
  it('a message with copies only for other devices has no copy here', async () => {
    const { encryptedPayloads } = await alice.encrypt(BOB, TEXT);
    const others = encryptedPayloads.filter((p) => p.deviceId !== bob2.deviceId);
    expect(await bob2.decrypt(others)).toBe(NO_COPY_FOR_DEVICE_TEXT);
  });

  it.each<[string, (copy: EncryptedPayload, other: EncryptedPayload) => EncryptedPayload]>([
    [
      'a flipped ciphertext byte',
      (c) => {
        const bytes = base64ToBytes(c.ciphertext);
        bytes[20] ^= 1;
        return { ...c, ciphertext: bytesToBase64(bytes) };
      },
    ],
    [
      'a flipped IV byte',
      (c) => {
        const bytes = base64ToBytes(c.ciphertext);
        bytes[0] ^= 1;
        return { ...c, ciphertext: bytesToBase64(bytes) };
      },
    ],
    ['a truncated ciphertext', (c) => ({ ...c, ciphertext: c.ciphertext.slice(0, 16) })],
    ['an empty ciphertext', (c) => ({ ...c, ciphertext: '' })],
    ['ciphertext that is not Base64', (c) => ({ ...c, ciphertext: '***not base64***' })],
    ['an ephemeral key that is not JSON', (c) => ({ ...c, ephemeralPublicKey: '{oops' })],
    ['an ephemeral key that is not a key', (c) => ({ ...c, ephemeralPublicKey: '{"kty":"EC"}' })],
    ['an ephemeral key that is JSON null', (c) => ({ ...c, ephemeralPublicKey: 'null' })],
    [
      'the ephemeral key of another copy',
      (c, o) => ({ ...c, ephemeralPublicKey: o.ephemeralPublicKey }),
    ],
    ['a copy sealed for another device', (c, o) => ({ ...o, deviceId: c.deviceId })],
    ['a ciphertext of the wrong type', (c) => ({ ...c, ciphertext: 42 as unknown as string })],
  ])('%s gives the decryption failure text', async (_name, damage) => {
    const { encryptedPayloads } = await alice.encrypt(BOB, TEXT);
    const mine = encryptedPayloads.find((p) => p.deviceId === bob.deviceId)!;
    const other = encryptedPayloads.find((p) => p.deviceId === bob2.deviceId)!;
    expect(await bob.decrypt([damage(mine, other)])).toBe(DECRYPTION_FAILED_TEXT);
  });

  it.each<[string, unknown]>([
    ['no list', undefined],
    ['an empty list', []],
    ['not a list', 'payloads'],
  ])('%s gives the empty text', async (_name, payloads) => {
    expect(await bob.decrypt(payloads)).toBe('');
  });

  it('skips malformed entries of the list and still finds its own copy', async () => {
    const { encryptedPayloads } = await alice.encrypt(BOB, TEXT);
    expect(await bob.decrypt([null, 7, { deviceId: 5 }, ...encryptedPayloads])).toBe(TEXT);
  });
});

describe('device identity and set-up', () => {
  it('keeps the private key non-exportable in the key store', async () => {
    const record = await bobDesk.keyStore.get(PRIMARY_KEY_ID);
    expect(record).toBeDefined();
    expect(record!.privateKey.extractable).toBe(false);
    expect(record!.privateKey.usages).toEqual(['deriveKey']);
    await expect(globalThis.crypto.subtle.exportKey('jwk', record!.privateKey)).rejects.toThrow();
    await expect(globalThis.crypto.subtle.exportKey('pkcs8', record!.privateKey)).rejects.toThrow();
  });

  it('registers the device with its public JWK only, and every account here shares it', async () => {
    const registration = service.calls.find(
      (c) => c.method === 'POST' && (c.body as { deviceId?: string }).deviceId === bob.deviceId,
    )!;
    expect(registration.url).toBe('/api/user/devices');
    const body = registration.body as Record<string, Record<string, unknown> | string>;
    expect(body.deviceName).toBe('Desktop App');
    expect(body.deviceId).toBe(bob.deviceId);
    expect(body.publicKey).toMatchObject({ kty: 'EC', crv: 'P-256' });
    expect(body.publicKey).not.toHaveProperty('d');

    const carolHere = await bobDesk.signIn('64b000000000000000000003');
    expect(carolHere.deviceId).toBe(bob.deviceId);
    expect(service.listOf('64b000000000000000000003')[0].publicKeyJwk).toEqual(
      service.listOf(BOB)[0].publicKeyJwk,
    );
    expect(bobDesk.storage.getItem(DEVICE_ID_STORAGE_KEY)).toBe(bob.deviceId);
  });

  it('registers again on every set-up', async () => {
    const before = service.calls.filter((c) => c.method === 'POST' && c.userId === BOB).length;
    await bob.setup('renewed-token');
    const after = service.calls.filter((c) => c.method === 'POST' && c.userId === BOB).length;
    expect(after).toBe(before + 1);
    expect(bob.ready).toBe(true);
  });

  it('a failed registration logs, leaves it not ready, and encrypts nothing', async () => {
    const fresh = new Installation(service);
    service.failRegistration = true;
    const crypto = await fresh.signIn(ALICE);
    expect(crypto.ready).toBe(false);
    expect(fresh.errors[0][0]).toBe(INIT_FAILED_LOG);
    expect(await crypto.encrypt(BOB, TEXT)).toEqual({ encryptedPayloads: [], isE2EE: false });
    // A failing later run turns a ready service back off.
    expect(await bob.setup('next-token')).toBe(false);
  });

  it('skips set-up without a token, and drops a result that arrives after the view went', async () => {
    const fresh = new Installation(service);
    const crypto = new DmCrypto(fresh.deps(ALICE), ALICE);
    const registrations = () => service.calls.filter((c) => c.method === 'POST').length;
    const before = registrations();
    expect(await crypto.setup(null)).toBe(false);
    expect(registrations()).toBe(before);
    expect(await crypto.setup('token', () => false)).toBe(false);
    expect(crypto.deviceId).toBeNull();
  });

  it('makes a "desktop-" device id where no UUID source exists', () => {
    const storage = new MemoryStorage();
    const id = getOrCreateDeviceId(storage, { now: () => 1700000000123, random: () => 0.5 });
    expect(id).toBe('desktop-1700000000123-8');
    expect(getOrCreateDeviceId(storage, { randomUUID: () => 'other' })).toBe(id);
  });
});

describe('device lists', () => {
  it('serves each user from cache for five minutes, then asks again', async () => {
    const listCalls = () => service.calls.filter((c) => c.method === 'GET' && c.userId === ALICE);
    await alice.encrypt(BOB, 'one');
    await alice.encrypt(BOB, 'two');
    expect(listCalls().map((c) => c.url)).toEqual([`/api/users/${BOB}`, '/api/user/devices']);
    aliceDesk.clock += DEVICE_CACHE_MS - 1;
    await alice.encrypt(BOB, 'three');
    expect(listCalls()).toHaveLength(2);
    aliceDesk.clock += 1;
    await alice.encrypt(BOB, 'four');
    expect(listCalls()).toHaveLength(4);
  });

  it('asks again at once while a user has no devices yet', async () => {
    const listCalls = () =>
      service.calls.filter((c) => c.method === 'GET' && c.url === '/api/users/newcomer');
    await alice.encrypt('newcomer', 'one');
    await alice.encrypt('newcomer', 'two');
    expect(listCalls()).toHaveLength(2);
  });

  it('encodes the peer id into the path and drops unusable entries', async () => {
    const odd = 'a/b?c#d';
    service
      .listOf(odd)
      .push(
        { deviceId: '', deviceName: 'x', publicKeyJwk: {} },
        { deviceId: 'no-key', deviceName: 'x', publicKeyJwk: null },
      );
    const sent = await alice.encrypt(odd, TEXT);
    expect(service.calls.some((c) => c.url === '/api/users/a%2Fb%3Fc%23d')).toBe(true);
    expect(sent.encryptedPayloads.map((p) => p.deviceId)).toEqual([
      alice.deviceId,
      alice2.deviceId,
    ]);
  });

  it('a failed list request fails the encryption', async () => {
    service.failDeviceLists = true;
    await expect(alice.encrypt(BOB, TEXT)).rejects.toThrow();
  });
});

describe('set-ups running at once on one installation', () => {
  it('two views and a token change register one key, and it is the stored one', async () => {
    const desk = new Installation(service);
    const CAROL = '64b000000000000000000003';
    // Two views of the same installation, plus a token change while they set up.
    const page = new DmCrypto(desk.deps(CAROL), CAROL);
    const dock = new DmCrypto(desk.deps(CAROL), CAROL);
    const results = await Promise.all([
      page.setup('token-1'),
      dock.setup('token-1'),
      page.setup('token-2'),
    ]);
    expect(results).toEqual([true, true, true]);

    const registered = service.calls
      .filter((c) => c.method === 'POST' && c.userId === CAROL)
      .map((c) => JSON.stringify((c.body as { publicKey: unknown }).publicKey));
    expect(new Set(registered).size).toBe(1);
    const stored = await desk.keyStore.get(PRIMARY_KEY_ID);
    const storedJwk = await globalThis.crypto.subtle.exportKey('jwk', stored!.publicKey);
    expect(JSON.parse(registered.at(-1)!)).toEqual(storedJwk);
    expect(service.listOf(CAROL)).toHaveLength(1);

    // Both views read what the other sends to this installation.
    const sent = await bob.encrypt(CAROL, TEXT);
    expect(await page.decrypt(sent.encryptedPayloads)).toBe(TEXT);
    expect(await dock.decrypt(sent.encryptedPayloads)).toBe(TEXT);
  });
});
