/**
 * The one SHA-256 that can be fed piece by piece. Web Crypto only digests a whole buffer, which
 * would mean holding a whole received file in the page; this one keeps a few bytes of state.
 */
export interface IncrementalSha256 {
  update(bytes: Uint8Array): void;
  /** Lower-case hexadecimal; the hasher cannot be used afterwards. */
  digestHex(): string;
}

export async function createSha256(): Promise<IncrementalSha256> {
  // Loaded with the first transfer rather than with the page.
  const { createSHA256 } = await import('hash-wasm');
  const hasher = await createSHA256();
  hasher.init();
  return {
    update: (bytes) => void hasher.update(bytes),
    digestHex: () => hasher.digest('hex'),
  };
}

/** Bytes read from a Blob at a time while hashing it. */
export const HASH_SLICE_BYTES = 4 * 1024 * 1024;

/** The digest of a Blob, read slice by slice so that a large file is never whole in memory. */
export async function sha256OfBlob(blob: Blob): Promise<string> {
  const hasher = await createSha256();
  for (let start = 0; start < blob.size; start += HASH_SLICE_BYTES) {
    const slice = blob.slice(start, Math.min(blob.size, start + HASH_SLICE_BYTES));
    hasher.update(new Uint8Array(await slice.arrayBuffer()));
  }
  return hasher.digestHex();
}
