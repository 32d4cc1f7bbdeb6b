// @vitest-environment node
// Node's own Blob: the page's stand-in in jsdom is far too slow for files of a few MiB.
import { describe, expect, it } from 'vitest';
import { chunkRange, totalChunksFor } from './checks';
import { ChunkStore, SEGMENT_BYTES } from './chunkStore';
import { createSha256, sha256OfBlob } from './sha256';

function bytesOf(size: number): Uint8Array {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 1) bytes[i] = (i * 31 + (i >> 8)) & 0xff;
  return bytes;
}

async function webCryptoHex(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', bytes as BufferSource);
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

async function storeFor(size: number) {
  return new ChunkStore(size, totalChunksFor(size), await createSha256());
}

/** Byte equality without the matcher's element-by-element walk, which crawls at a few MiB. */
async function expectBytes(blob: Blob | ArrayBuffer, bytes: Uint8Array) {
  const actual = blob instanceof Blob ? await blob.arrayBuffer() : blob;
  expect(Buffer.from(actual).equals(Buffer.from(bytes))).toBe(true);
}

function chunkOf(bytes: Uint8Array, index: number): Uint8Array {
  const [start, end] = chunkRange(index, bytes.length);
  return bytes.slice(start, end);
}

const SIZES = [0, 1, 65535, 65536, 65537, SEGMENT_BYTES + 65536 * 2 + 3];

describe('incremental digest', () => {
  it.each(SIZES)('of %i bytes equals Web Crypto, read by slices or fed in chunks', async (size) => {
    const bytes = bytesOf(size);
    const expected = await webCryptoHex(bytes);
    expect(await sha256OfBlob(new Blob([bytes as BlobPart]))).toBe(expected);

    const store = await storeFor(size);
    for (let i = 0; i < store.totalChunks; i += 1)
      expect(store.accept(i, chunkOf(bytes, i))).toBe('stored');
    expect(store.isComplete()).toBe(true);
    expect(await store.digest()).toBe(expected);
    await expectBytes(store.file('x/y'), bytes);
  });

  it('chunks that arrive after a gap are hashed in index order at the end', async () => {
    const size = 65536 * 6 + 10;
    const bytes = bytesOf(size);
    const store = await storeFor(size);
    for (const index of [0, 1, 4, 6, 2, 5, 3]) store.accept(index, chunkOf(bytes, index));
    expect(store.held()).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(await store.digest()).toBe(await webCryptoHex(bytes));
    await expectBytes(store.file(''), bytes);
    expect(Buffer.from((await store.read(5))!).equals(Buffer.from(chunkOf(bytes, 5)))).toBe(true);
    expect(Buffer.from((await store.read(1))!).equals(Buffer.from(chunkOf(bytes, 1)))).toBe(true);
  });
});

describe('chunk arrival', () => {
  const size = 65536 * 2 + 100;
  const cases: [string, number, number, string][] = [
    ['an index past the last chunk', 3, 65536, 'out-of-range'],
    ['a negative index', -1, 65536, 'out-of-range'],
    ['a short middle chunk', 1, 65535, 'wrong-length'],
    ['a last chunk of a full chunk’s length', 2, 65536, 'wrong-length'],
    ['a chunk already held', 0, 65536, 'duplicate'],
  ];
  it.each(cases)('%s is dropped', async (_name, index, length, verdict) => {
    const store = await storeFor(size);
    store.accept(0, new Uint8Array(65536));
    expect(store.accept(index, new Uint8Array(length))).toBe(verdict);
    expect(store.receivedCount).toBe(1);
  });

  it('the missing chunks are told apart from the held ones', async () => {
    const store = await storeFor(size);
    store.accept(0, new Uint8Array(65536));
    store.accept(2, new Uint8Array(100));
    expect(store.isComplete()).toBe(false);
    expect(store.lacking([0, 1, 2])).toEqual([1]);
    await expect(store.digest()).rejects.toThrow();
  });
});
