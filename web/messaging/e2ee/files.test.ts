// @vitest-environment node
import { beforeEach, describe, expect, it } from 'vitest';
import { DmCrypto } from './dmCrypto';
import { base64ToBytes, bytesToBase64 } from './encoding';
import { FakeDeviceService, Installation } from './fakeDeviceService';
import { FILE_FETCH_FAILED, messageTypeForMime, resolveEncryptedFileAddress } from './files';

const ALICE = '64b000000000000000000001';
const BOB = '64b000000000000000000002';
const API = 'http://127.0.0.1:5050';
const PAGE = 'velmora://app';

let service: FakeDeviceService;
let bobDesk: Installation;
let alice: DmCrypto;
let bob: DmCrypto;

beforeEach(async () => {
  service = new FakeDeviceService();
  bobDesk = new Installation(service);
  alice = await new Installation(service).signIn(ALICE);
  bob = await bobDesk.signIn(BOB);
});

/** Serves `body` at every address and records what was asked. */
function serve(body: Uint8Array, status = 200) {
  const requests: { url: string; authorization: string | undefined }[] = [];
  bobDesk.fetchFile = async (input, init) => {
    const headers = (init?.headers ?? {}) as Record<string, string>;
    requests.push({ url: String(input), authorization: headers.Authorization });
    return new Response(status === 200 ? body.slice() : 'gone', { status });
  };
  return requests;
}

const PICTURE = new Uint8Array(Array.from({ length: 3000 }, (_, i) => (i * 7) % 256));

async function sendPicture() {
  const file = new File([PICTURE], 'tatil.png', { type: 'image/png' });
  return alice.encryptFileMessage(BOB, file);
}

describe('encrypted files', () => {
  it('round trip: the peer opens the stored body with the key from its copy', async () => {
    const sent = await sendPicture();
    expect(sent).toMatchObject({
      isE2EE: true,
      fileName: 'tatil.png',
      mimeType: 'image/png',
      messageType: 'image',
    });
    // IV, the whole file, the tag.
    expect(sent.encryptedBuffer.length).toBe(12 + PICTURE.length + 16);
    const descriptor = JSON.parse(await bob.decrypt(sent.encryptedPayloads));
    expect(descriptor).toMatchObject({ mimeType: 'image/png', fileName: 'tatil.png', size: 3000 });
    expect(descriptor.fileKey).toMatchObject({ kty: 'oct', alg: 'A256GCM' });

    const requests = serve(base64ToBytes(bytesToBase64(sent.encryptedBuffer)));
    const blob = await bob.decryptFileMessage(sent.encryptedPayloads, 'uploads/dm/x.bin', API);
    expect(blob?.type).toBe('image/png');
    expect(new Uint8Array(await blob!.arrayBuffer())).toEqual(PICTURE);
    expect(requests).toEqual([
      {
        url: `${API}/api/stories/media?fileName=${encodeURIComponent('uploads/dm/x.bin')}`,
        authorization: `Bearer token-of-${BOB}`,
      },
    ]);
  });

  it('sends the session token only to the service origin', async () => {
    const sent = await sendPicture();
    const requests = serve(sent.encryptedBuffer);
    await bob.decryptFileMessage(sent.encryptedPayloads, 'https://cdn.example.org/f/x.bin', API);
    await bob.decryptFileMessage(sent.encryptedPayloads, `${API}/files/x.bin`, API);
    expect(requests).toEqual([
      { url: 'https://cdn.example.org/f/x.bin', authorization: undefined },
      { url: `${API}/files/x.bin`, authorization: `Bearer token-of-${BOB}` },
    ]);
  });

  it.each<[string, () => Promise<unknown>]>([
    [
      'no copy for this device',
      async () => {
        const sent = await sendPicture();
        const others = sent.encryptedPayloads.filter((p) => p.deviceId !== bob.deviceId);
        return bob.decryptFileMessage(others, 'uploads/x', API);
      },
    ],
    [
      'no address',
      async () => bob.decryptFileMessage((await sendPicture()).encryptedPayloads, '', API),
    ],
    ['no copies', async () => bob.decryptFileMessage([], 'uploads/x', API)],
    [
      'a copy holding text, not a descriptor',
      async () => {
        const { encryptedPayloads } = await alice.encrypt(BOB, 'just text');
        return bob.decryptFileMessage(encryptedPayloads, 'uploads/x', API);
      },
    ],
  ])('%s leaves the file closed', async (_name, open) => {
    const requests = serve(new Uint8Array(64));
    expect(await open()).toBeNull();
    expect(requests).toEqual([]);
  });

  it('a failed fetch and a damaged body reject', async () => {
    const sent = await sendPicture();
    serve(sent.encryptedBuffer, 404);
    await expect(bob.decryptFileMessage(sent.encryptedPayloads, 'uploads/x', API)).rejects.toThrow(
      FILE_FETCH_FAILED,
    );
    const damaged = sent.encryptedBuffer.slice();
    damaged[100] ^= 0xff;
    serve(damaged);
    await expect(
      bob.decryptFileMessage(sent.encryptedPayloads, 'uploads/x', API),
    ).rejects.toThrow();
  });

  it('an unready sender reports the file unencrypted, with its name and types', async () => {
    const idle = new DmCrypto(new Installation(service).deps(ALICE), ALICE);
    const result = await idle.encryptFileMessage(BOB, new File(['abc'], 'notlar.bin'));
    expect(result).toMatchObject({
      isE2EE: false,
      encryptedPayloads: [],
      fileName: 'notlar.bin',
      mimeType: 'application/octet-stream',
      messageType: 'file',
    });
    expect(result.encryptedBuffer.length).toBe(0);
  });
});

describe('file kinds and addresses', () => {
  it.each([
    ['image/jpeg', 'image'],
    ['video/mp4', 'video'],
    ['audio/ogg', 'audio'],
    ['application/pdf', 'file'],
    ['application/octet-stream', 'file'],
    ['imagex/odd', 'file'],
  ])('%s is sent as %s', (mime, kind) => {
    expect(messageTypeForMime(mime)).toBe(kind);
  });

  it.each([
    [
      'a stored path',
      'uploads/dm/a.bin',
      API,
      `${API}/api/stories/media?fileName=uploads%2Fdm%2Fa.bin`,
    ],
    ['a leading slash', '/uploads/a.bin', API, `${API}/api/stories/media?fileName=uploads%2Fa.bin`],
    [
      'an absolute service address',
      `${API}/uploads/a.bin`,
      API,
      `${API}/api/stories/media?fileName=uploads%2Fa.bin`,
    ],
    [
      'a base with a trailing slash',
      '/uploads/a.bin',
      `${API}/`,
      `${API}/api/stories/media?fileName=uploads%2Fa.bin`,
    ],
    [
      'an encoded name',
      '/uploads/a%20b.bin',
      API,
      `${API}/api/stories/media?fileName=uploads%2Fa%20b.bin`,
    ],
    [
      'no base: the page origin',
      'uploads/a.bin',
      '',
      `${PAGE}/api/stories/media?fileName=uploads%2Fa.bin`,
    ],
    ['another path', 'https://cdn.example.org/f/a.bin', API, 'https://cdn.example.org/f/a.bin'],
    ['a relative other path', 'files/a.bin', API, 'files/a.bin'],
  ])('%s', (_name, fileUrl, base, expected) => {
    expect(resolveEncryptedFileAddress(fileUrl, base, PAGE)).toBe(expected);
  });
});
