/**
 * The transfers the service relays for: who offered each one and to whom. Only these parties
 * may signal under its id; the file itself never passes through the service.
 */
export interface TransferEntry {
  id: string;
  senderId: string;
  /** The receiver of a one-to-one transfer, or the members a group transfer was offered to. */
  receivers: Set<string>;
  groupId: string | null;
  totalChunks: number;
  lastActivity: number;
}

/** A transfer nobody signalled for this long is forgotten (its connection is long gone). */
const IDLE_MS = 6 * 60 * 60 * 1000;
/** Open transfers one sender may hold; the oldest give way. */
const PER_SENDER = 200;

export class TransferRegistry {
  private readonly entries = new Map<string, TransferEntry>();

  constructor(private readonly now: () => number = Date.now) {}

  /** Registers a new transfer; false when the id is taken. */
  open(entry: Omit<TransferEntry, 'lastActivity'>): boolean {
    this.prune();
    if (this.entries.has(entry.id)) return false;
    const own = [...this.entries.values()].filter((other) => other.senderId === entry.senderId);
    for (const old of own.slice(0, Math.max(0, own.length - PER_SENDER + 1))) this.entries.delete(old.id);
    this.entries.set(entry.id, { ...entry, lastActivity: this.now() });
    return true;
  }

  find(id: string): TransferEntry | null {
    const entry = this.entries.get(id);
    if (!entry) return null;
    if (this.now() - entry.lastActivity > IDLE_MS) {
      this.entries.delete(id);
      return null;
    }
    entry.lastActivity = this.now();
    return entry;
  }

  /** The sender and everyone it was offered to. */
  static parties(entry: TransferEntry): Set<string> {
    return new Set([entry.senderId, ...entry.receivers]);
  }

  /** The transfer no longer concerns this receiver (it rejected, finished or was cancelled). */
  release(entry: TransferEntry, receiverId: string): void {
    entry.receivers.delete(receiverId);
    if (entry.receivers.size === 0) this.entries.delete(entry.id);
  }

  close(entry: TransferEntry): void {
    this.entries.delete(entry.id);
  }

  get size(): number {
    return this.entries.size;
  }

  private prune(): void {
    const cutoff = this.now() - IDLE_MS;
    for (const [id, entry] of this.entries) if (entry.lastActivity < cutoff) this.entries.delete(id);
  }
}
