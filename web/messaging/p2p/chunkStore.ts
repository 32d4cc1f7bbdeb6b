/**
 * The receiving side's chunks, kept out of the page's heap: chunks that arrive in index order are
 * hashed at once and gathered into Blob segments of a few MiB (the browser keeps Blob data in its
 * own storage, on disk when large); a chunk that arrives ahead of a gap (a group member's repair)
 * is kept as its own Blob and hashed, in order, when the file is finished.
 */
import { chunkLength, chunkRange } from './checks';
import type { IncrementalSha256 } from './sha256';

/** Bytes gathered in the page before they move into a Blob segment. */
export const SEGMENT_BYTES = 4 * 1024 * 1024;

export type ChunkVerdict = 'stored' | 'out-of-range' | 'wrong-length' | 'duplicate';

export class ChunkStore {
  /** Chunks 0 .. contiguous-1 are in `segments` + `pending`, in order, and hashed. */
  private contiguous = 0;
  private readonly segments: Blob[] = [];
  private pending: Uint8Array[] = [];
  private pendingBytes = 0;
  /** Chunks that arrived after a gap. */
  private readonly loose = new Map<number, Blob>();
  private hashed = false;

  constructor(
    readonly fileSize: number,
    readonly totalChunks: number,
    private readonly hasher: IncrementalSha256,
  ) {}

  get receivedCount(): number {
    return this.contiguous + this.loose.size;
  }

  has(index: number): boolean {
    return index < this.contiguous || this.loose.has(index);
  }

  isComplete(): boolean {
    return this.receivedCount === this.totalChunks;
  }

  /** Stores chunk `index` unless it is out of range, of the wrong length or already held. */
  accept(index: number, bytes: Uint8Array): ChunkVerdict {
    if (!Number.isInteger(index) || index < 0 || index >= this.totalChunks) return 'out-of-range';
    if (bytes.byteLength !== chunkLength(index, this.fileSize)) return 'wrong-length';
    if (this.has(index)) return 'duplicate';
    if (index === this.contiguous) {
      // Every loose chunk lies beyond this one, so the stream stays in index order.
      this.hasher.update(bytes);
      this.pending.push(bytes);
      this.pendingBytes += bytes.byteLength;
      this.contiguous += 1;
      if (this.pendingBytes >= SEGMENT_BYTES) this.flush();
    } else {
      this.loose.set(index, new Blob([bytes as BlobPart]));
    }
    return 'stored';
  }

  private flush(): void {
    if (this.pending.length === 0) return;
    this.segments.push(new Blob(this.pending as BlobPart[]));
    this.pending = [];
    this.pendingBytes = 0;
  }

  /** Indices held, ascending. */
  held(): number[] {
    const indices: number[] = [];
    for (let i = 0; i < this.contiguous; i += 1) indices.push(i);
    indices.push(...[...this.loose.keys()].sort((a, b) => a - b));
    return indices;
  }

  /** Indices among `wanted` that are not held. */
  lacking(wanted: readonly number[]): number[] {
    return wanted.filter((index) => !this.has(index));
  }

  /** The bytes of a held chunk (for serving it to another member), or null. */
  async read(index: number): Promise<Uint8Array | null> {
    const loose = this.loose.get(index);
    if (loose) return new Uint8Array(await loose.arrayBuffer());
    if (index >= this.contiguous) return null;
    this.flush();
    const [start, end] = chunkRange(index, this.fileSize);
    let offset = 0;
    for (const segment of this.segments) {
      if (start < offset + segment.size) {
        const slice = segment.slice(start - offset, end - offset);
        return new Uint8Array(await slice.arrayBuffer());
      }
      offset += segment.size;
    }
    return null;
  }

  /** The digest of the whole file, once every chunk is held; later chunks are read back in order. */
  async digest(): Promise<string> {
    if (!this.isComplete()) throw new Error('chunks are missing');
    if (this.hashed) throw new Error('the file was already hashed');
    this.hashed = true;
    for (let index = this.contiguous; index < this.totalChunks; index += 1) {
      const blob = this.loose.get(index);
      if (!blob) throw new Error('chunks are missing');
      this.hasher.update(new Uint8Array(await blob.arrayBuffer()));
    }
    return this.hasher.digestHex();
  }

  /** The whole file as one Blob (no copy in the page). */
  file(type: string): Blob {
    this.flush();
    const tail: Blob[] = [];
    for (let index = this.contiguous; index < this.totalChunks; index += 1) {
      const blob = this.loose.get(index);
      if (blob) tail.push(blob);
    }
    return new Blob([...this.segments, ...tail], { type });
  }
}
