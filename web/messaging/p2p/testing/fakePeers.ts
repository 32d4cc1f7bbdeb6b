/**
 * Test stand-ins for what the transfer engine talks to: peer connections whose data channels
 * deliver in order inside the test process, and the service's relay of "p2p:" events between
 * users (offers to one user or to a group's online members, repairs among them).
 */
import type { P2PClientEvents, P2PServerEvents } from '@velmora/contract';
import type { P2PSignalling } from '../engine';

type ChannelData = string | ArrayBuffer;

/** Rewrites (or drops, with null) what a sender's channel sends; may add messages. */
export type Interceptor = (
  label: string,
  data: ChannelData,
  send: (extra: ChannelData) => void,
  link: { to: string; channel: FakeDataChannel },
) => ChannelData | null;

export class FakeNetwork {
  readonly connections = new Map<string, FakePeerConnection>();
  private next = 1;
  /** Applied to every message sent by a connection created for `interceptUser`. */
  intercept: Interceptor | null = null;
  interceptUser: string | null = null;

  factoryFor(userId: string): (config: RTCConfiguration) => RTCPeerConnection {
    return () => {
      const pc = new FakePeerConnection(this, `pc${this.next++}`, userId);
      this.connections.set(pc.id, pc);
      return pc as unknown as RTCPeerConnection;
    };
  }
}

const later = (fn: () => void) => setTimeout(fn, 0);

export class FakeDataChannel extends EventTarget {
  readyState: RTCDataChannelState = 'connecting';
  bufferedAmount = 0;
  bufferedAmountLowThreshold = 0;
  binaryType: BinaryType = 'blob';
  peer: FakeDataChannel | null = null;
  onopen: ((event: Event) => void) | null = null;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  onclose: ((event: Event) => void) | null = null;
  private readonly queue: ChannelData[] = [];
  private flushing = false;

  constructor(
    readonly label: string,
    private readonly owner: FakePeerConnection,
  ) {
    super();
  }

  open(): void {
    if (this.readyState !== 'connecting') return;
    this.readyState = 'open';
    this.onopen?.(new Event('open'));
  }

  send(data: string | ArrayBuffer | ArrayBufferView): void {
    if (this.readyState !== 'open') throw new DOMException('not open', 'InvalidStateError');
    const copy: ChannelData =
      typeof data === 'string'
        ? data
        : data instanceof ArrayBuffer
          ? data.slice(0)
          : new Uint8Array(data.buffer, data.byteOffset, data.byteLength).slice().buffer;
    const network = this.owner.network;
    if (network.intercept && network.interceptUser === this.owner.userId) {
      const extra: ChannelData[] = [];
      const result = network.intercept(this.label, copy, (more) => extra.push(more), {
        to: this.owner.remote?.userId ?? '',
        channel: this,
      });
      for (const item of extra) this.enqueue(item);
      if (result !== null) this.enqueue(result);
      return;
    }
    this.enqueue(copy);
  }

  private enqueue(data: ChannelData): void {
    this.bufferedAmount += typeof data === 'string' ? data.length : data.byteLength;
    this.queue.push(data);
    if (this.flushing) return;
    this.flushing = true;
    later(() => this.flush());
  }

  private flush(): void {
    this.flushing = false;
    for (const data of this.queue.splice(0)) {
      this.bufferedAmount -= typeof data === 'string' ? data.length : data.byteLength;
      const peer = this.peer;
      if (peer && peer.readyState === 'open')
        peer.onmessage?.(new MessageEvent('message', { data }));
    }
    if (this.bufferedAmount <= this.bufferedAmountLowThreshold) {
      this.dispatchEvent(new Event('bufferedamountlow'));
    }
  }

  close(): void {
    if (this.readyState === 'closed') return;
    // What was sent before the close still arrives, as on a real ordered channel.
    this.flush();
    this.readyState = 'closed';
    later(() => {
      this.onclose?.(new Event('close'));
      this.dispatchEvent(new Event('close'));
    });
    this.peer?.close();
  }
}

export class FakePeerConnection {
  localDescription: RTCSessionDescriptionInit | null = null;
  remoteDescription: RTCSessionDescriptionInit | null = null;
  signalingState: RTCSignalingState = 'stable';
  connectionState: RTCPeerConnectionState = 'new';
  onicecandidate:
    ((event: { candidate: { toJSON(): RTCIceCandidateInit } | null }) => void) | null = null;
  ondatachannel: ((event: { channel: FakeDataChannel }) => void) | null = null;
  onconnectionstatechange: (() => void) | null = null;
  readonly channels: FakeDataChannel[] = [];
  remote: FakePeerConnection | null = null;
  addedCandidates: RTCIceCandidateInit[] = [];

  constructor(
    readonly network: FakeNetwork,
    readonly id: string,
    readonly userId: string,
  ) {}

  createDataChannel(label: string): FakeDataChannel {
    const channel = new FakeDataChannel(label, this);
    this.channels.push(channel);
    return channel;
  }

  async createOffer(): Promise<RTCSessionDescriptionInit> {
    return { type: 'offer', sdp: `fake:${this.id}` };
  }

  async createAnswer(): Promise<RTCSessionDescriptionInit> {
    return { type: 'answer', sdp: `fake:${this.id}` };
  }

  async setLocalDescription(description: RTCSessionDescriptionInit): Promise<void> {
    this.localDescription = description;
    this.signalingState = description.type === 'offer' ? 'have-local-offer' : 'stable';
    later(() => {
      this.onicecandidate?.({
        candidate: {
          toJSON: () => ({ candidate: `candidate:${this.id}`, sdpMid: '0', sdpMLineIndex: 0 }),
        },
      });
      this.onicecandidate?.({ candidate: null });
    });
    this.connectIfReady();
  }

  async setRemoteDescription(description: RTCSessionDescriptionInit): Promise<void> {
    const remote = this.network.connections.get(String(description.sdp).replace('fake:', ''));
    if (!remote) throw new Error('unknown remote description');
    this.remoteDescription = description;
    this.remote = remote;
    this.signalingState = description.type === 'offer' ? 'have-remote-offer' : 'stable';
    this.connectIfReady();
  }

  async addIceCandidate(candidate: RTCIceCandidateInit): Promise<void> {
    if (!this.remoteDescription) throw new Error('no remote description');
    this.addedCandidates.push(candidate);
  }

  /** The offering side connects once it has both descriptions; its channels then open. */
  private connectIfReady(): void {
    const remote = this.remote;
    if (!remote || !this.localDescription || !this.remoteDescription) return;
    if (this.localDescription.type !== 'offer' || !remote.localDescription) return;
    later(() => {
      if (this.connectionState === 'closed' || remote.connectionState === 'closed') return;
      this.setState('connected');
      remote.setState('connected');
      for (const channel of this.channels) {
        const other = new FakeDataChannel(channel.label, remote);
        channel.peer = other;
        other.peer = channel;
        remote.channels.push(other);
        remote.ondatachannel?.({ channel: other });
        channel.open();
        other.open();
      }
    });
  }

  setState(state: RTCPeerConnectionState): void {
    this.connectionState = state;
    this.onconnectionstatechange?.();
  }

  close(): void {
    if (this.connectionState === 'closed') return;
    this.connectionState = 'closed';
    for (const channel of this.channels) channel.close();
  }
}

type AnyHandler = (payload: unknown) => void;

/** What the service does with "p2p:" events, for users registered on this relay. */
export class FakeRelay {
  private readonly users = new Map<string, Map<string, Set<AnyHandler>>>();
  /** Every event any user emitted, in order. */
  readonly sent: { from: string; event: string; payload: Record<string, unknown> }[] = [];
  /** Members of groups; a group request is answered with the other members that are on it. */
  readonly groups = new Map<string, string[]>();
  /** Events this returns true for wait in `held` until `releaseHeld`, as a slow service would. */
  hold: ((event: string, from: string) => boolean) | null = null;
  private readonly held: (() => void)[] = [];

  releaseHeld(): void {
    for (const deliver of this.held.splice(0)) deliver();
  }

  signallingFor(userId: string): P2PSignalling {
    const handlers = new Map<string, Set<AnyHandler>>();
    this.users.set(userId, handlers);
    return {
      emit: (event, payload) => {
        const fields = payload as unknown as Record<string, unknown>;
        this.sent.push({ from: userId, event, payload: fields });
        const deliver = () => this.route(userId, event, fields);
        if (this.hold?.(event, userId)) this.held.push(deliver);
        else queueMicrotask(deliver);
      },
      on: (event, handler) => {
        let set = handlers.get(event);
        if (!set) handlers.set(event, (set = new Set()));
        set.add(handler as AnyHandler);
        return () => set.delete(handler as AnyHandler);
      },
    };
  }

  /** Delivers an event to a user as if the service relayed it. */
  deliver<E extends keyof P2PServerEvents>(
    to: string,
    event: E,
    payload: Parameters<P2PServerEvents[E]>[0],
  ): void {
    this.deliverRaw(to, event, payload);
  }

  private deliverRaw(to: string, event: string, payload: unknown): void {
    for (const handler of this.users.get(to)?.get(event) ?? []) handler(payload);
  }

  emitted(event: keyof P2PClientEvents, from?: string) {
    return this.sent.filter((entry) => entry.event === event && (!from || entry.from === from));
  }

  private route(from: string, event: string, payload: Record<string, unknown>): void {
    if (event === 'p2p:group-peers-request') {
      const groupId = String(payload.groupId);
      const peers = (this.groups.get(groupId) ?? []).filter(
        (id) => id !== from && this.users.has(id),
      );
      this.deliver(from, 'p2p:group-peers-response', {
        transferId: String(payload.transferId),
        onlinePeers: peers,
      });
      const offer: Record<string, unknown> = { ...payload, from, isGroupTransfer: true, groupId };
      delete offer.channelId;
      for (const peer of peers) this.deliverRaw(peer, 'p2p:file-offer', { ...offer, to: peer });
      return;
    }
    if (event === 'p2p:seed-available') {
      const members = this.groups.get(String(payload.groupId)) ?? [];
      for (const member of members) {
        if (member !== from) this.deliverRaw(member, 'p2p:seed-available', { ...payload, from });
      }
      return;
    }
    const to = String(payload.to);
    const relayed: Record<string, unknown> = { ...payload, from };
    if (event === 'p2p:file-offer') {
      delete relayed.isGroupTransfer;
      delete relayed.groupId;
    }
    this.deliverRaw(to, event, relayed);
  }
}
