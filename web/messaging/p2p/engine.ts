/**
 * Peer-to-peer file transfer over WebRTC data channels, signalled over the realtime connection.
 *
 * One record per transfer id. A sender reads its file slice by slice and streams chunks of
 * 64 KiB with flow control; a receiver accepts only what the accepted offer announced (the
 * channel's meta must repeat it, every chunk must have its index's length), keeps the chunks in
 * Blob segments and hashes them in order as they come, then checks the digest before handing
 * the file over. Group transfers connect the sender with each accepting member; a member left
 * with gaps asks the others for the chunks it lacks over repair connections signalled under
 * "<id>:seed:<requester>".
 */
import {
  P2P_SEED_SEPARATOR,
  type P2PClientEvents,
  type P2PServerEvents,
  type Wire,
} from '@velmora/contract';
import { idText, list, record as asRecord, text } from '../../core/wire';
import {
  bareFileName,
  chunkIndex,
  chunkIndexList,
  chunkLength,
  chunkRange,
  CHUNK_SIZE,
  DEFAULT_FILE_TYPE,
  FALLBACK_FILE_NAME,
  newTransferId,
  readTransferFacts,
  sameFacts,
  totalChunksFor,
  type TransferMeta,
} from './checks';
import { ChunkStore } from './chunkStore';
import { settleSend, type CopyStatus } from './settle';
import { createSha256, sha256OfBlob, type IncrementalSha256 } from './sha256';
import {
  FINAL_STATES,
  groupPeerId,
  TRANSFER_TEXTS,
  type EngineCallbacks,
  type TransferDirection,
  type TransferProgress,
  type TransferState,
} from './types';

/** The part of the realtime connection the engine speaks through. */
export interface P2PSignalling {
  emit<E extends keyof P2PClientEvents>(event: E, payload: Parameters<P2PClientEvents[E]>[0]): void;
  on<E extends keyof P2PServerEvents>(
    event: E,
    handler: (payload: Wire<Parameters<P2PServerEvents[E]>[0]>) => void,
  ): () => void;
}

export interface EngineOptions {
  /** Whether the signed-in user belongs to a group: only then is a group offer taken unasked. */
  isMyGroup?: (groupId: string) => boolean;
  createPeerConnection?: (config: RTCConfiguration) => RTCPeerConnection;
  createHasher?: () => Promise<IncrementalSha256>;
  hashFile?: (file: Blob) => Promise<string>;
}

/**
 * A sender queues chunks while the channel holds at most this much (the browser refuses a send
 * past 16 MiB queued), then waits until it has drained to `BUFFERED_LOW`: a deep queue keeps the
 * connection busy, and waking only at the low mark spares a wake-up per chunk.
 */
export const BUFFERED_HIGH = 8 * 1024 * 1024;
export const BUFFERED_LOW = 2 * 1024 * 1024;
/** A fallback check while waiting, should the low-mark event not come. */
export const BUFFER_POLL_MS = 50;
export const ANSWER_TIMEOUT_MS = 30_000;
export const RECORD_LINGER_MS = 5_000;
/** Chunks the sender reads from its file at a time (4 MiB). */
const READ_WINDOW_CHUNKS = 64;
/** Candidates kept for a connection whose remote description is not set yet. */
const MAX_QUEUED_CANDIDATES = 200;

type LinkRole = 'file' | 'seed-serve' | 'seed-receive';

/** One peer connection with its data channel. */
interface Link {
  peerId: string;
  /** The id its signalling travels under: the transfer id, or a repair id. */
  signalId: string;
  role: LinkRole;
  pc: RTCPeerConnection;
  channel: RTCDataChannel | null;
  remoteSet: boolean;
  queuedCandidates: RTCIceCandidateInit[];
  /** Receiving: the index the last header announced. */
  pendingChunkIndex: number | null;
  /** Repairs this link serves. */
  chunks: number[];
  /** Sending: the receiver's verified confirmation came over this link's transfer. */
  completed: boolean;
  /** Sending: the receiver ended its copy itself. */
  dropped: boolean;
  /** Its data channel opened. */
  opened: boolean;
  /** The connection failed (rather than its channel closing). */
  broken: boolean;
  /** Sending: when the connection ended before the confirmation came. */
  endedAt: number | null;
  closed: boolean;
}

interface TransferRecord {
  meta: TransferMeta;
  /** The name shown and saved: always a bare name. */
  displayName: string;
  direction: TransferDirection;
  peerId: string;
  file: Blob | null;
  store: ChunkStore | null;
  metaReceived: boolean;
  sentChunks: number;
  startTime: number;
  lastProgressTime: number;
  bytesTransferred: number;
  state: TransferState;
  isGroupTransfer: boolean;
  groupId: string | null;
  timer: ReturnType<typeof setTimeout> | null;
  /** One-to-one, or a member's connection to the group's sender. */
  link: Link | null;
  /** Sending side of a group transfer: one connection per accepting member. */
  memberLinks: Map<string, Link>;
  /** Sending side of a group transfer: who the service offered it to. */
  allowedPeers: Set<string> | null;
  /** Repair connections, by their signalling id. */
  seedLinks: Map<string, Link>;
  finalising: boolean;
  cleanedUp: boolean;
}

function seedIdOf(transferId: string, requesterId: string): string {
  return `${transferId}${P2P_SEED_SEPARATOR}${requesterId}`;
}

/** [transfer id, requester id] of a repair id, or null for a plain id. */
function splitSeedId(id: string): [string, string] | null {
  const at = id.indexOf(P2P_SEED_SEPARATOR);
  if (at < 0) return null;
  return [id.slice(0, at), id.slice(at + P2P_SEED_SEPARATOR.length)];
}

function description(value: unknown, type: 'offer' | 'answer'): RTCSessionDescriptionInit | null {
  const desc = asRecord(value);
  const sdp = text(desc.sdp);
  return desc.type === type && sdp ? { type, sdp } : null;
}

function candidateInit(value: unknown): RTCIceCandidateInit | null {
  const c = asRecord(value);
  if (typeof c.candidate !== 'string') return null;
  const init: RTCIceCandidateInit = { candidate: c.candidate };
  if (typeof c.sdpMid === 'string' || c.sdpMid === null) init.sdpMid = c.sdpMid;
  if (typeof c.sdpMLineIndex === 'number' || c.sdpMLineIndex === null) {
    init.sdpMLineIndex = c.sdpMLineIndex;
  }
  if (typeof c.usernameFragment === 'string') init.usernameFragment = c.usernameFragment;
  return init;
}

function isCloseCalled(error: unknown): boolean {
  // A channel error event carries its RTCError in `error`; a thrown error is one itself.
  const inner = asRecord(asRecord(error).error);
  const message = text(inner.message) || text(asRecord(error).message);
  return message.includes('Close called');
}

export class P2PTransferEngine {
  private readonly records = new Map<string, TransferRecord>();
  private readonly unsubscribe: (() => void)[] = [];
  private readonly lingerTimers = new Set<ReturnType<typeof setTimeout>>();
  private destroyed = false;
  private readonly isMyGroup: (groupId: string) => boolean;
  private readonly createPeerConnection: (config: RTCConfiguration) => RTCPeerConnection;
  private readonly createHasher: () => Promise<IncrementalSha256>;
  private readonly hashFile: (file: Blob) => Promise<string>;

  constructor(
    private readonly signalling: P2PSignalling,
    private iceConfig: RTCConfiguration,
    private readonly ownId: string,
    private readonly callbacks: EngineCallbacks,
    options: EngineOptions = {},
  ) {
    this.isMyGroup = options.isMyGroup ?? (() => false);
    this.createPeerConnection =
      options.createPeerConnection ?? ((config) => new RTCPeerConnection(config));
    this.createHasher = options.createHasher ?? createSha256;
    this.hashFile = options.hashFile ?? sha256OfBlob;
    const on = <E extends keyof P2PServerEvents>(
      event: E,
      handler: (payload: Wire<Parameters<P2PServerEvents[E]>[0]>) => void,
    ) => this.unsubscribe.push(this.signalling.on(event, handler));
    on('p2p:file-offer', (p) => this.onOffer(p));
    on('p2p:file-accept', (p) => this.onAccept(text(p.transferId), text(p.from)));
    on('p2p:file-reject', (p) => this.onReject(text(p.transferId), text(p.from)));
    on('p2p:rtc-offer', (p) => void this.onRtcOffer(text(p.transferId), text(p.from), p.offer));
    on('p2p:rtc-answer', (p) => void this.onRtcAnswer(text(p.transferId), text(p.from), p.answer));
    on('p2p:rtc-ice', (p) => this.onRtcIce(text(p.transferId), text(p.from), p.candidate));
    on('p2p:transfer-complete', (p) => this.onComplete(text(p.transferId), text(p.from)));
    on('p2p:transfer-cancel', (p) =>
      this.onCancel(text(p.transferId), text(p.from), text(p.reason)),
    );
    on('p2p:group-peers-response', (p) =>
      this.onGroupPeers(text(p.transferId), list(p.onlinePeers)),
    );
    on('p2p:seed-available', (p) =>
      this.onSeedAvailable(text(p.transferId), text(p.from), text(p.groupId), p.chunksHave),
    );
    on('p2p:chunk-request', (p) => this.onChunkRequest(text(p.transferId), text(p.from), p.chunks));
  }

  // ---- Operations

  /** Offers a file to one user; resolves with the transfer id once the offer is out. */
  async sendFile(file: Blob & { name?: string }, peerId: string): Promise<string> {
    const record = this.newSendRecord(file, peerId, null);
    const ready = await this.prepareSend(record, file);
    if (!ready) return record.meta.transferId;
    this.signalling.emit('p2p:file-offer', {
      ...record.meta,
      to: peerId,
      from: this.ownId,
    });
    this.report(record);
    record.timer = setTimeout(() => {
      record.timer = null;
      if (record.state !== 'pending' && record.state !== 'connecting') return;
      // The receiver may still hold the offer: it must not accept one nobody waits for.
      this.signalling.emit('p2p:transfer-cancel', {
        transferId: record.meta.transferId,
        to: peerId,
        from: this.ownId,
        reason: TRANSFER_TEXTS.timedOut,
      });
      this.fail(record, TRANSFER_TEXTS.timedOut);
    }, ANSWER_TIMEOUT_MS);
    return record.meta.transferId;
  }

  /** Offers a file to the online members of a group, through the service. */
  async sendFileToGroup(
    file: Blob & { name?: string },
    groupId: string,
    channelId: string,
  ): Promise<string> {
    const record = this.newSendRecord(file, groupPeerId(groupId), groupId);
    const ready = await this.prepareSend(record, file);
    if (!ready) return record.meta.transferId;
    this.signalling.emit('p2p:group-peers-request', {
      ...record.meta,
      groupId,
      channelId,
      from: this.ownId,
    });
    this.report(record);
    return record.meta.transferId;
  }

  async acceptTransfer(transferId: string): Promise<void> {
    const record = this.records.get(transferId);
    if (!record || record.direction !== 'receive' || record.state !== 'pending') return;
    record.state = 'connecting';
    this.report(record);
    let hasher: IncrementalSha256;
    try {
      hasher = await this.createHasher();
    } catch (error) {
      console.error('[P2P] hasher could not start', error);
      this.fail(record, TRANSFER_TEXTS.connectionFailed, true);
      return;
    }
    if (record.state !== 'connecting' || this.destroyed) return;
    record.store = new ChunkStore(record.meta.fileSize, record.meta.totalChunks, hasher);
    this.signalling.emit('p2p:file-accept', {
      transferId,
      to: record.peerId,
      from: this.ownId,
    });
  }

  rejectTransfer(transferId: string): void {
    const record = this.records.get(transferId);
    if (!record || record.direction !== 'receive' || record.state !== 'pending') return;
    this.signalling.emit('p2p:file-reject', { transferId, to: record.peerId, from: this.ownId });
    record.state = 'rejected';
    this.report(record);
    this.cleanUp(record);
  }

  cancelTransfer(transferId: string): void {
    const record = this.records.get(transferId);
    if (!record || FINAL_STATES.has(record.state)) return;
    this.tellPeers(record, TRANSFER_TEXTS.userCancelled);
    record.state = 'cancelled';
    this.report(record);
    this.cleanUp(record);
  }

  getProgress(transferId: string): TransferProgress | null {
    const record = this.records.get(transferId);
    return record ? this.progressOf(record) : null;
  }

  getAllTransfers(): TransferProgress[] {
    return [...this.records.values()].map((record) => this.progressOf(record));
  }

  /** Later connections use this configuration; running ones keep theirs. */
  updateIceConfig(config: RTCConfiguration): void {
    this.iceConfig = config;
  }

  /** Tells every peer of a running transfer that it ends, then closes everything. */
  destroy(): void {
    if (this.destroyed) return;
    for (const record of this.records.values()) {
      if (!FINAL_STATES.has(record.state)) {
        this.tellPeers(record, TRANSFER_TEXTS.userCancelled);
        record.state = 'cancelled';
        this.report(record);
      }
    }
    this.destroyed = true;
    for (const off of this.unsubscribe.splice(0)) off();
    for (const record of this.records.values()) this.closeRecord(record);
    this.records.clear();
    for (const timer of this.lingerTimers) clearTimeout(timer);
    this.lingerTimers.clear();
  }

  // ---- Sending

  private newSendRecord(
    file: Blob & { name?: string },
    peerId: string,
    groupId: string | null,
  ): TransferRecord {
    const totalChunks = totalChunksFor(file.size);
    const name = typeof file.name === 'string' && file.name ? file.name : FALLBACK_FILE_NAME;
    const record = this.newRecord(
      {
        transferId: newTransferId(),
        fileName: name,
        fileSize: file.size,
        fileType: file.type || DEFAULT_FILE_TYPE,
        totalChunks,
        fileHash: '',
      },
      'send',
      peerId,
      groupId,
    );
    record.file = file;
    // Every chunk of a group transfer is there to be served from the start.
    if (groupId !== null) record.sentChunks = totalChunks;
    this.records.set(record.meta.transferId, record);
    this.report(record);
    return record;
  }

  /** Hashes the file slice by slice; false when the transfer ended meanwhile or cannot go. */
  private async prepareSend(record: TransferRecord, file: Blob): Promise<boolean> {
    try {
      record.meta.fileHash = await this.hashFile(file);
    } catch (error) {
      console.error('[P2P] file could not be read', error);
      this.fail(record, TRANSFER_TEXTS.unreadable);
      return false;
    }
    return record.state === 'pending' && !this.destroyed;
  }

  private onAccept(transferId: string, from: string): void {
    const record = this.records.get(transferId);
    if (!record || record.direction !== 'send' || !from) return;
    if (record.isGroupTransfer) {
      // Only members the service offered it to, one connection each.
      if (!record.allowedPeers?.has(from) || record.memberLinks.has(from)) return;
      if (FINAL_STATES.has(record.state) || record.state === 'verifying') return;
      if (record.state === 'pending') record.state = 'connecting';
      this.report(record);
      const link = this.openOfferingLink(record, from, transferId, 'file');
      if (link) record.memberLinks.set(from, link);
      return;
    }
    if (from !== record.peerId || record.state !== 'pending') return;
    record.state = 'connecting';
    this.report(record);
    record.link = this.openOfferingLink(record, from, transferId, 'file');
  }

  /** A connection this side offers: a channel, candidates and the offer to `peerId`. */
  private openOfferingLink(
    record: TransferRecord,
    peerId: string,
    signalId: string,
    role: 'file' | 'seed-serve',
  ): Link | null {
    let pc: RTCPeerConnection;
    try {
      pc = this.createPeerConnection(this.iceConfig);
    } catch (error) {
      console.error('[P2P] peer connection could not be built', error);
      this.linkFailed(record, null);
      return null;
    }
    const link = this.newLink(pc, peerId, signalId, role);
    const channel = pc.createDataChannel(role === 'file' ? 'p2p-file' : 'p2p-seed', {
      ordered: true,
    });
    link.channel = channel;
    this.watchConnection(record, link);
    channel.binaryType = 'arraybuffer';
    channel.bufferedAmountLowThreshold = BUFFERED_LOW;
    channel.onopen = () => {
      if (link.closed) return;
      link.opened = true;
      if (role === 'seed-serve') {
        void this.serveChunks(record, link);
        return;
      }
      if (FINAL_STATES.has(record.state)) return;
      if (record.state !== 'transferring') {
        record.state = 'transferring';
        record.startTime = Date.now();
      }
      this.clearTimer(record);
      this.report(record);
      void this.pump(record, link);
    };
    channel.onerror = (event) => this.channelError(record, link, event);
    channel.onclose = () => this.sendingChannelClosed(record, link);
    void (async () => {
      try {
        const offer = await pc.createOffer();
        await pc.setLocalDescription(offer);
        if (link.closed) return;
        this.signalling.emit('p2p:rtc-offer', {
          transferId: signalId,
          to: peerId,
          from: this.ownId,
          offer: { type: 'offer', sdp: offer.sdp ?? '' },
        });
      } catch (error) {
        console.error('[P2P] offer failed', error);
        this.linkFailed(record, link);
      }
    })();
    return link;
  }

  /** Waits while the channel holds more than the high mark; false once it is no longer open. */
  private drain(channel: RTCDataChannel): Promise<boolean> {
    if (channel.readyState !== 'open') return Promise.resolve(false);
    if (channel.bufferedAmount <= BUFFERED_HIGH) return Promise.resolve(true);
    return new Promise((resolve) => {
      const check = () => {
        if (channel.readyState !== 'open') finish(false);
        else if (channel.bufferedAmount <= BUFFERED_LOW) finish(true);
      };
      const timer = setInterval(check, BUFFER_POLL_MS);
      const finish = (open: boolean) => {
        clearInterval(timer);
        channel.removeEventListener('bufferedamountlow', check);
        channel.removeEventListener('close', check);
        resolve(open);
      };
      channel.addEventListener('bufferedamountlow', check);
      channel.addEventListener('close', check);
    });
  }

  /**
   * Reads chunks of a Blob a window at a time, so each read covers many chunks. `cached` gives a
   * chunk of the window in memory without waiting; `read` fetches its window first when needed.
   */
  private chunkReader(file: Blob, fileSize: number) {
    let window: { first: number; bytes: ArrayBuffer } | null = null;
    const cached = (index: number): ArrayBuffer | null => {
      if (!window || index < window.first || index >= window.first + READ_WINDOW_CHUNKS) {
        return null;
      }
      const offset = (index - window.first) * CHUNK_SIZE;
      return window.bytes.slice(offset, offset + chunkLength(index, fileSize));
    };
    const read = async (index: number): Promise<ArrayBuffer> => {
      const held = cached(index);
      if (held) return held;
      const first = index - (index % READ_WINDOW_CHUNKS);
      const [start] = chunkRange(first, fileSize);
      const [, end] = chunkRange(first + READ_WINDOW_CHUNKS - 1, fileSize);
      window = { first, bytes: await file.slice(start, Math.max(start, end)).arrayBuffer() };
      return cached(index) ?? new ArrayBuffer(0);
    };
    return { cached, read };
  }

  private async pump(record: TransferRecord, link: Link): Promise<void> {
    const channel = link.channel;
    const file = record.file;
    if (!channel || !file) return;
    const { transferId, ...facts } = record.meta;
    void transferId;
    const reader = this.chunkReader(file, record.meta.fileSize);
    const going = () => record.state === 'transferring' && !link.closed;
    try {
      channel.send(JSON.stringify({ type: 'meta', ...facts }));
      for (let index = 0; index < record.meta.totalChunks; index += 1) {
        if (!going()) return;
        // Awaited only when a new window is read or the channel is full; otherwise the chunks
        // of a window go out in one turn.
        let bytes = reader.cached(index);
        if (!bytes) {
          bytes = await reader.read(index);
          if (!going()) return;
        }
        if (channel.bufferedAmount > BUFFERED_HIGH) {
          if (!(await this.drain(channel)) || !going()) return;
        } else if (channel.readyState !== 'open') return;
        channel.send(JSON.stringify({ type: 'chunk-header', index }));
        channel.send(bytes);
        record.bytesTransferred += bytes.byteLength;
        record.lastProgressTime = Date.now();
        if (!record.isGroupTransfer) record.sentChunks = index + 1;
        this.report(record);
      }
      if (channel.readyState === 'open') channel.send(JSON.stringify({ type: 'done' }));
    } catch (error) {
      this.channelError(record, link, error);
    }
  }

  /** Serves the chunks a member asked for over a repair connection, then "seed-done". */
  private async serveChunks(record: TransferRecord, link: Link): Promise<void> {
    const channel = link.channel;
    if (!channel) return;
    const reader = record.file ? this.chunkReader(record.file, record.meta.fileSize) : null;
    try {
      for (const index of link.chunks) {
        if (link.closed || this.destroyed) return;
        const bytes = reader
          ? new Uint8Array(await reader.read(index))
          : ((await record.store?.read(index)) ?? null);
        if (!bytes) continue;
        if (!(await this.drain(channel))) return;
        channel.send(JSON.stringify({ type: 'chunk-header', index }));
        channel.send(bytes.slice().buffer);
      }
      if (channel.readyState === 'open') channel.send(JSON.stringify({ type: 'seed-done' }));
    } catch (error) {
      console.warn('[P2P] repair connection ended', error);
      this.closeLink(link);
      record.seedLinks.delete(link.signalId);
    }
  }

  private sendingChannelClosed(record: TransferRecord, link: Link): void {
    if (link.role === 'seed-serve') {
      this.closeLink(link);
      record.seedLinks.delete(link.signalId);
      return;
    }
    this.copyEnded(record, link);
  }

  /** The connection to one receiver ended: its copy now waits for the confirmation, or is lost. */
  private copyEnded(record: TransferRecord, link: Link): void {
    if (link.endedAt === null && !link.completed) link.endedAt = Date.now();
    this.closeLink(link);
    this.settle(record);
  }

  private onComplete(transferId: string, from: string): void {
    const record = this.records.get(transferId);
    if (!record || record.direction !== 'send' || FINAL_STATES.has(record.state)) return;
    const link = this.copyLink(record, from);
    if (!link) return;
    link.completed = true;
    this.closeLink(link);
    this.settle(record);
  }

  /** The sending link that carries `from`'s copy. */
  private copyLink(record: TransferRecord, from: string): Link | null {
    if (record.isGroupTransfer) return record.memberLinks.get(from) ?? null;
    return from === record.peerId ? record.link : null;
  }

  private copiesOf(record: TransferRecord): CopyStatus[] {
    const links = record.isGroupTransfer
      ? [...record.memberLinks.values()]
      : record.link
        ? [record.link]
        : [];
    return links.map(({ completed, dropped, opened, broken, endedAt }) => ({
      confirmed: completed,
      dropped,
      opened,
      broken,
      endedAt,
    }));
  }

  /** Ends a send once every copy arrived or is lost; looks again when a wait runs out. */
  private settle(record: TransferRecord): void {
    if (FINAL_STATES.has(record.state) || this.destroyed) return;
    const verdict = settleSend(this.copiesOf(record), Date.now(), {
      repairs: record.isGroupTransfer,
    });
    if (verdict.state === 'going') {
      if (verdict.recheckAt === null) return;
      this.clearTimer(record);
      record.timer = setTimeout(
        () => {
          record.timer = null;
          this.settle(record);
        },
        Math.max(0, verdict.recheckAt - Date.now()),
      );
      return;
    }
    if (verdict.state === 'failed') {
      this.fail(record, TRANSFER_TEXTS.connectionFailed);
      return;
    }
    this.clearTimer(record);
    record.state = 'completed';
    this.report(record);
    this.cleanUp(record);
  }

  private onReject(transferId: string, from: string): void {
    const record = this.records.get(transferId);
    if (!record || record.direction !== 'send' || record.isGroupTransfer) return;
    if (from !== record.peerId || FINAL_STATES.has(record.state)) return;
    record.state = 'rejected';
    this.report(record);
    this.callbacks.onError(transferId, TRANSFER_TEXTS.rejected);
    this.cleanUp(record);
  }

  private onGroupPeers(transferId: string, peers: unknown[]): void {
    const record = this.records.get(transferId);
    if (!record || record.direction !== 'send' || !record.isGroupTransfer) return;
    if (record.state !== 'pending' || record.allowedPeers) return;
    const online = peers.map(idText).filter((id) => id !== '' && id !== this.ownId);
    if (online.length === 0) {
      this.fail(record, TRANSFER_TEXTS.noPeers);
      return;
    }
    record.allowedPeers = new Set(online);
  }

  // ---- Receiving

  private onOffer(payload: Wire<Parameters<P2PServerEvents['p2p:file-offer']>[0]>): void {
    const transferId = text(payload.transferId);
    const from = text(payload.from);
    if (!transferId || !from || from === this.ownId || this.destroyed) return;
    if (splitSeedId(transferId) || this.records.has(transferId)) return;
    const facts = readTransferFacts(transferId, asRecord(payload));
    if (!facts) {
      console.warn('[P2P] refused an offer whose size, chunk count or digest do not hold');
      this.signalling.emit('p2p:file-reject', { transferId, to: from, from: this.ownId });
      return;
    }
    const offeredGroup = payload.isGroupTransfer === true ? text(payload.groupId) : '';
    // A group offer goes unasked only for a group of ours; any other is an ordinary offer.
    const trusted = offeredGroup !== '' && this.isMyGroup(offeredGroup);
    const record = this.newRecord(facts, 'receive', from, trusted ? offeredGroup : null);
    this.records.set(transferId, record);
    this.report(record);
    if (trusted) {
      void this.acceptTransfer(transferId);
      return;
    }
    this.callbacks.onIncomingOffer({
      transferId,
      from,
      fileName: record.displayName,
      fileSize: facts.fileSize,
      fileType: facts.fileType,
      isGroupTransfer: offeredGroup !== '',
      groupId: offeredGroup || null,
    });
  }

  private async onRtcOffer(transferId: string, from: string, offerValue: unknown): Promise<void> {
    const offer = description(offerValue, 'offer');
    if (!offer || !from) return;
    const seed = splitSeedId(transferId);
    let record: TransferRecord | undefined;
    let role: LinkRole;
    if (seed) {
      const [baseId, requester] = seed;
      record = this.records.get(baseId);
      if (!record || requester !== this.ownId || !this.wantsRepairs(record)) return;
      if (record.seedLinks.has(transferId)) return;
      role = 'seed-receive';
    } else {
      record = this.records.get(transferId);
      if (!record || record.direction !== 'receive' || from !== record.peerId) return;
      // Nothing connects before the user (or the group rule) accepted, and only once.
      if (record.state !== 'connecting' || record.link) return;
      role = 'file';
    }
    let pc: RTCPeerConnection;
    try {
      pc = this.createPeerConnection(this.iceConfig);
    } catch (error) {
      console.error('[P2P] peer connection could not be built', error);
      if (role === 'file') this.fail(record, TRANSFER_TEXTS.connectionFailed, true);
      return;
    }
    const link = this.newLink(pc, from, transferId, role);
    if (role === 'file') record.link = link;
    else record.seedLinks.set(transferId, link);
    this.watchConnection(record, link);
    pc.ondatachannel = (event) => this.receiveOn(record, link, event.channel);
    try {
      await pc.setRemoteDescription(offer);
      link.remoteSet = true;
      this.flushCandidates(link);
      const answer = await pc.createAnswer();
      if (pc.signalingState !== 'have-remote-offer') {
        console.warn('[P2P] answer not applied: signalling state', pc.signalingState);
        return;
      }
      await pc.setLocalDescription(answer);
      if (link.closed) return;
      this.signalling.emit('p2p:rtc-answer', {
        transferId,
        to: from,
        from: this.ownId,
        answer: { type: 'answer', sdp: answer.sdp ?? '' },
      });
    } catch (error) {
      console.error('[P2P] answer failed', error);
      this.linkFailed(record, link);
    }
  }

  private receiveOn(record: TransferRecord, link: Link, channel: RTCDataChannel): void {
    if (link.closed || link.channel) return;
    link.channel = channel;
    channel.binaryType = 'arraybuffer';
    if (link.role === 'file') {
      if (FINAL_STATES.has(record.state)) return;
      record.state = 'transferring';
      record.startTime = Date.now();
      this.clearTimer(record);
      this.report(record);
    }
    channel.onmessage = (event: MessageEvent) => this.onChannelMessage(record, link, event.data);
    channel.onerror = (event) => this.channelError(record, link, event);
    channel.onclose = () => {
      if (link.role === 'file' && record.state === 'transferring') void this.finalise(record);
      if (link.role === 'seed-receive') {
        this.closeLink(link);
        record.seedLinks.delete(link.signalId);
      }
    };
  }

  private onChannelMessage(record: TransferRecord, link: Link, data: unknown): void {
    if (link.closed || FINAL_STATES.has(record.state)) return;
    if (typeof data === 'string') {
      this.onControlMessage(record, link, data);
      return;
    }
    const index = link.pendingChunkIndex;
    link.pendingChunkIndex = null;
    // A chunk without its header, or before the file link's meta, is dropped.
    if (index === null || !record.store) return;
    if (link.role === 'file' && !record.metaReceived) return;
    let bytes: Uint8Array;
    if (data instanceof ArrayBuffer) bytes = new Uint8Array(data);
    else if (ArrayBuffer.isView(data)) {
      bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    } else return;
    if (record.store.accept(index, bytes) !== 'stored') return;
    record.bytesTransferred += bytes.byteLength;
    record.lastProgressTime = Date.now();
    this.report(record);
  }

  private onControlMessage(record: TransferRecord, link: Link, data: string): void {
    let message: Record<string, unknown>;
    try {
      message = asRecord(JSON.parse(data));
    } catch {
      return;
    }
    switch (message.type) {
      case 'meta': {
        if (link.role !== 'file' || record.metaReceived) return;
        // The channel may not change what the user accepted: any difference ends the transfer
        // before a single chunk is taken.
        const facts = readTransferFacts(record.meta.transferId, message);
        if (!facts || !sameFacts(facts, record.meta)) {
          this.fail(record, TRANSFER_TEXTS.integrity, true);
          return;
        }
        record.metaReceived = true;
        return;
      }
      case 'chunk-header':
        link.pendingChunkIndex = chunkIndex(message.index, record.meta.totalChunks);
        return;
      case 'done':
        if (link.role === 'file') void this.finalise(record);
        return;
      case 'seed-done':
        if (link.role !== 'seed-receive') return;
        this.closeLink(link);
        record.seedLinks.delete(link.signalId);
        void this.finalise(record);
        return;
      default:
        return;
    }
  }

  private async finalise(record: TransferRecord): Promise<void> {
    if (record.finalising || FINAL_STATES.has(record.state) || !record.store) return;
    record.finalising = true;
    try {
      record.state = 'verifying';
      this.report(record);
      const store = record.store;
      if (!store.isComplete()) {
        if (record.isGroupTransfer) {
          this.announceChunks(record);
          return;
        }
        this.fail(record, TRANSFER_TEXTS.chunksMissing, true);
        return;
      }
      const digest = await store.digest();
      if (FINAL_STATES.has(record.state) || this.destroyed) return;
      if (digest !== record.meta.fileHash) {
        this.fail(record, TRANSFER_TEXTS.integrity, true);
        return;
      }
      record.state = 'completed';
      this.report(record);
      this.signalling.emit('p2p:transfer-complete', {
        transferId: record.meta.transferId,
        to: record.peerId,
        from: this.ownId,
        fileHash: digest,
        verified: true,
      });
      this.callbacks.onComplete(record.meta.transferId, store.file(record.meta.fileType), {
        ...record.meta,
        fileName: record.displayName,
      });
      if (record.isGroupTransfer) this.announceChunks(record);
      this.cleanUp(record);
    } catch (error) {
      console.error('[P2P] finishing the file failed', error);
      this.fail(record, TRANSFER_TEXTS.integrity, true);
    } finally {
      record.finalising = false;
    }
  }

  // ---- Group repairs

  private announceChunks(record: TransferRecord): void {
    if (!record.store || !record.groupId) return;
    this.signalling.emit('p2p:seed-available', {
      transferId: record.meta.transferId,
      groupId: record.groupId,
      from: this.ownId,
      chunksHave: record.store.held(),
    });
  }

  /** A member's unfinished group transfer that repairs may still complete. */
  private wantsRepairs(record: TransferRecord): boolean {
    return (
      record.direction === 'receive' &&
      record.isGroupTransfer &&
      record.store !== null &&
      !FINAL_STATES.has(record.state) &&
      !record.store.isComplete()
    );
  }

  private onSeedAvailable(
    transferId: string,
    from: string,
    groupId: string,
    chunksHave: unknown,
  ): void {
    const record = this.records.get(transferId);
    if (!record || !from || from === this.ownId || !this.wantsRepairs(record)) return;
    if (record.groupId !== groupId || !record.store) return;
    const lacking = record.store.lacking(chunkIndexList(chunksHave, record.meta.totalChunks));
    if (lacking.length === 0) return;
    this.signalling.emit('p2p:chunk-request', {
      transferId,
      to: from,
      from: this.ownId,
      chunks: lacking,
    });
  }

  private onChunkRequest(transferId: string, from: string, chunksValue: unknown): void {
    const record = this.records.get(transferId);
    if (!record || !from || from === this.ownId || !record.isGroupTransfer) return;
    if (record.direction === 'send') {
      // The sender serves only members the service offered the transfer to.
      if (!record.allowedPeers?.has(from) || !record.file) return;
    } else if (!record.store || record.state === 'failed' || record.state === 'cancelled') {
      return;
    }
    const seedId = seedIdOf(transferId, from);
    if (record.seedLinks.has(seedId)) return;
    const wanted = chunkIndexList(chunksValue, record.meta.totalChunks);
    const chunks =
      record.direction === 'send' ? wanted : wanted.filter((index) => record.store?.has(index));
    if (chunks.length === 0) return;
    const link = this.openOfferingLink(record, from, seedId, 'seed-serve');
    if (!link) return;
    link.chunks = chunks;
    record.seedLinks.set(seedId, link);
  }

  // ---- Signalling shared by both sides

  /** The connection an answer or candidate from `from` under `signalId` belongs to. */
  private linkFor(signalId: string, from: string): Link | null {
    const seed = splitSeedId(signalId);
    const record = this.records.get(seed ? seed[0] : signalId);
    if (!record || !from) return null;
    if (seed) {
      const link = record.seedLinks.get(signalId);
      return link && link.peerId === from ? link : null;
    }
    if (record.direction === 'send' && record.isGroupTransfer) {
      return record.memberLinks.get(from) ?? null;
    }
    return record.link && record.peerId === from ? record.link : null;
  }

  private async onRtcAnswer(signalId: string, from: string, answerValue: unknown): Promise<void> {
    const answer = description(answerValue, 'answer');
    const link = this.linkFor(signalId, from);
    if (!answer || !link || link.closed || link.remoteSet) return;
    if (link.role === 'seed-receive') return;
    try {
      link.remoteSet = true;
      await link.pc.setRemoteDescription(answer);
      this.flushCandidates(link);
    } catch (error) {
      console.error('[P2P] answer not applied', error);
    }
  }

  private onRtcIce(signalId: string, from: string, candidateValue: unknown): void {
    const candidate = candidateInit(candidateValue);
    const link = this.linkFor(signalId, from);
    if (!candidate || !link || link.closed) return;
    // Candidates may overtake the description they belong to; they wait for it.
    if (!link.remoteSet) {
      if (link.queuedCandidates.length < MAX_QUEUED_CANDIDATES)
        link.queuedCandidates.push(candidate);
      return;
    }
    link.pc.addIceCandidate(candidate).catch(() => undefined);
  }

  private flushCandidates(link: Link): void {
    for (const candidate of link.queuedCandidates.splice(0)) {
      link.pc.addIceCandidate(candidate).catch(() => undefined);
    }
  }

  private onCancel(transferId: string, from: string, reason: string): void {
    const record = this.records.get(transferId);
    if (!record || !from || FINAL_STATES.has(record.state)) return;
    if (record.direction === 'send' && record.isGroupTransfer) {
      const link = record.memberLinks.get(from);
      if (!link) return;
      link.dropped = true;
      this.closeLink(link);
      this.settle(record);
      return;
    }
    if (from !== record.peerId) return;
    record.state = 'cancelled';
    this.report(record);
    this.callbacks.onError(transferId, reason || TRANSFER_TEXTS.cancelledByPeer);
    this.cleanUp(record);
  }

  // ---- Connections

  private newLink(pc: RTCPeerConnection, peerId: string, signalId: string, role: LinkRole): Link {
    return {
      peerId,
      signalId,
      role,
      pc,
      channel: null,
      remoteSet: false,
      queuedCandidates: [],
      pendingChunkIndex: null,
      chunks: [],
      completed: false,
      dropped: false,
      opened: false,
      broken: false,
      endedAt: null,
      closed: false,
    };
  }

  private watchConnection(record: TransferRecord, link: Link): void {
    link.pc.onicecandidate = (event) => {
      if (!event.candidate || link.closed) return;
      this.signalling.emit('p2p:rtc-ice', {
        transferId: link.signalId,
        to: link.peerId,
        from: this.ownId,
        candidate: event.candidate.toJSON() as RTCIceCandidateInit & { candidate: string },
      });
    };
    link.pc.onconnectionstatechange = () => {
      if (link.pc.connectionState === 'failed') this.linkFailed(record, link);
    };
  }

  private channelError(record: TransferRecord, link: Link, error: unknown): void {
    if (isCloseCalled(error)) return;
    console.warn('[P2P] data channel error', error);
    this.linkFailed(record, link);
  }

  /** A connection broke: a repair or one member's connection just goes; anything else fails. */
  private linkFailed(record: TransferRecord, link: Link | null): void {
    if (link) this.closeLink(link);
    if (FINAL_STATES.has(record.state)) return;
    if (link?.role === 'seed-serve' || link?.role === 'seed-receive') {
      record.seedLinks.delete(link.signalId);
      return;
    }
    if (record.direction === 'send' && link) {
      if (link.endedAt === null) link.broken = true;
      this.copyEnded(record, link);
      return;
    }
    if (record.direction === 'send' && record.isGroupTransfer) return;
    // A member keeps what it has and asks the others for the rest.
    if (record.direction === 'receive' && record.isGroupTransfer && record.store) {
      if (record.state === 'transferring') void this.finalise(record);
      return;
    }
    this.fail(record, TRANSFER_TEXTS.connectionFailed);
  }

  private closeLink(link: Link): void {
    if (link.closed) return;
    link.closed = true;
    try {
      link.channel?.close();
    } catch {
      // already closed
    }
    try {
      link.pc.close();
    } catch {
      // already closed
    }
  }

  // ---- Records

  private newRecord(
    meta: TransferMeta,
    direction: TransferDirection,
    peerId: string,
    groupId: string | null,
  ): TransferRecord {
    const now = Date.now();
    return {
      meta,
      displayName: bareFileName(meta.fileName),
      direction,
      peerId,
      file: null,
      store: null,
      metaReceived: false,
      sentChunks: 0,
      startTime: now,
      lastProgressTime: now,
      bytesTransferred: 0,
      state: 'pending',
      isGroupTransfer: groupId !== null,
      groupId,
      timer: null,
      link: null,
      memberLinks: new Map(),
      allowedPeers: null,
      seedLinks: new Map(),
      finalising: false,
      cleanedUp: false,
    };
  }

  /** Tells the other side(s) of a transfer that it ends here. */
  private tellPeers(record: TransferRecord, reason: string): void {
    const transferId = record.meta.transferId;
    const peers =
      record.direction === 'send' && record.isGroupTransfer
        ? [...(record.allowedPeers ?? [])]
        : [record.peerId];
    for (const to of peers) {
      this.signalling.emit('p2p:transfer-cancel', { transferId, to, from: this.ownId, reason });
    }
  }

  /**
   * Ends a transfer as failed. `notify` also tells the sender, which otherwise would wait for a
   * confirmation that never comes.
   */
  private fail(record: TransferRecord, message: string, notify = false): void {
    if (FINAL_STATES.has(record.state)) return;
    if (notify) this.tellPeers(record, message);
    record.state = 'failed';
    this.report(record);
    this.callbacks.onError(record.meta.transferId, message);
    this.cleanUp(record);
  }

  private clearTimer(record: TransferRecord): void {
    if (record.timer !== null) clearTimeout(record.timer);
    record.timer = null;
  }

  private closeRecord(record: TransferRecord): void {
    this.clearTimer(record);
    if (record.link) this.closeLink(record.link);
    for (const link of record.memberLinks.values()) this.closeLink(link);
    for (const link of record.seedLinks.values()) this.closeLink(link);
  }

  private cleanUp(record: TransferRecord): void {
    if (record.cleanedUp) return;
    record.cleanedUp = true;
    this.closeRecord(record);
    const timer = setTimeout(() => {
      this.lingerTimers.delete(timer);
      if (this.records.get(record.meta.transferId) === record) {
        this.records.delete(record.meta.transferId);
      }
    }, RECORD_LINGER_MS);
    this.lingerTimers.add(timer);
  }

  private progressOf(record: TransferRecord): TransferProgress {
    const total = record.meta.totalChunks;
    const sent =
      record.direction === 'send' ? record.sentChunks : (record.store?.receivedCount ?? 0);
    const seconds = Math.max(1, (Date.now() - record.startTime) / 1000);
    return {
      transferId: record.meta.transferId,
      fileName: record.displayName,
      fileSize: record.meta.fileSize,
      sent,
      total,
      bytesTransferred: record.bytesTransferred,
      speed: record.bytesTransferred / seconds,
      percentage: total === 0 ? 0 : Math.round((sent / total) * 100),
      state: record.state,
      direction: record.direction,
      peerId: record.peerId,
      isGroupTransfer: record.isGroupTransfer,
      ...(record.direction === 'send' && record.isGroupTransfer ? this.groupCounts(record) : {}),
    };
  }

  /** Sending side of a group transfer: members connected, and how many copies arrived or not. */
  private groupCounts(record: TransferRecord) {
    const { received, lost } = settleSend(this.copiesOf(record), Date.now(), { repairs: true });
    return { receivers: record.memberLinks.size, received, lost };
  }

  private report(record: TransferRecord): void {
    if (this.destroyed) return;
    this.callbacks.onProgress(this.progressOf(record));
  }
}
