/**
 * Stand-ins for the browser's media objects and the signalling link, for unit tests of the media
 * session: just enough behaviour to drive its state machine by hand.
 */
import type { ClientEventName, ServerEventName } from '@velmora/contract';
import type { CallPreferences, MediaEnvironment, SignalingLink } from '../media/session';

export class FakeTrack {
  enabled = true;
  readyState: 'live' | 'ended' = 'live';
  muted = false;
  readonly id = `track-${Math.random().toString(36).slice(2)}`;
  private readonly listeners = new Map<string, Set<() => void>>();
  constructor(readonly kind: 'audio' | 'video') {}
  stop() {
    this.readyState = 'ended';
  }
  addEventListener(type: string, listener: () => void) {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(listener);
  }
  removeEventListener(type: string, listener: () => void) {
    this.listeners.get(type)?.delete(listener);
  }
  /** The captured source went away. */
  end() {
    this.readyState = 'ended';
    for (const listener of [...(this.listeners.get('ended') ?? [])]) listener();
  }
}

export class FakeStream {
  readonly id = `stream-${Math.random().toString(36).slice(2)}`;
  constructor(readonly tracks: FakeTrack[]) {}
  getTracks() {
    return [...this.tracks];
  }
  getAudioTracks() {
    return this.tracks.filter((t) => t.kind === 'audio');
  }
  getVideoTracks() {
    return this.tracks.filter((t) => t.kind === 'video');
  }
  addTrack(track: FakeTrack) {
    this.tracks.push(track);
  }
}

export class FakeChannel {
  readyState: 'connecting' | 'open' | 'closed' = 'open';
  readonly sent: string[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  constructor(readonly label: string) {}
  send(data: string) {
    this.sent.push(data);
  }
  close() {
    this.readyState = 'closed';
  }
  receive(data: unknown) {
    this.onmessage?.({ data });
  }
}

interface Sender {
  track: FakeTrack | null;
  replaceTrack(track: FakeTrack): Promise<void>;
}

/** A peer connection that negotiates with itself: offers and answers are plain texts. */
export class FakePeerConnection {
  signalingState: RTCSignalingState = 'stable';
  connectionState: RTCPeerConnectionState = 'new';
  localDescription: RTCSessionDescriptionInit | null = null;
  remoteDescription: RTCSessionDescriptionInit | null = null;
  readonly senders: Sender[] = [];
  readonly channels: FakeChannel[] = [];
  readonly added: RTCIceCandidateInit[] = [];
  closed = false;
  private version = 1;
  onicecandidate: ((e: unknown) => void) | null = null;
  ontrack: ((e: unknown) => void) | null = null;
  ondatachannel: ((e: { channel: FakeChannel }) => void) | null = null;
  onconnectionstatechange: (() => void) | null = null;
  onsignalingstatechange: (() => void) | null = null;
  oniceconnectionstatechange: (() => void) | null = null;
  onicecandidateerror: ((e: unknown) => void) | null = null;

  addTrack(track: FakeTrack) {
    const sender: Sender = {
      track,
      replaceTrack: async (next) => {
        sender.track = next;
      },
    };
    this.senders.push(sender);
    return sender;
  }
  removeTrack(sender: Sender) {
    sender.track = null;
  }
  getSenders() {
    return this.senders;
  }
  createDataChannel(label: string) {
    const channel = new FakeChannel(label);
    this.channels.push(channel);
    return channel;
  }
  private sdp() {
    return `v=0\r\no=- 42 ${this.version++} IN IP4 127.0.0.1\r\n`;
  }
  async createOffer() {
    return { type: 'offer' as const, sdp: this.sdp() };
  }
  async createAnswer() {
    return { type: 'answer' as const, sdp: this.sdp() };
  }
  async setLocalDescription(description: RTCSessionDescriptionInit) {
    if (description.type === 'rollback') {
      this.signalingState = 'stable';
      return;
    }
    this.localDescription = description;
    this.signalingState = description.type === 'offer' ? 'have-local-offer' : 'stable';
  }
  async setRemoteDescription(description: RTCSessionDescriptionInit) {
    this.remoteDescription = description;
    this.signalingState = description.type === 'offer' ? 'have-remote-offer' : 'stable';
  }
  async addIceCandidate(candidate: RTCIceCandidateInit) {
    this.added.push(candidate);
  }
  close() {
    this.closed = true;
    this.signalingState = 'closed';
  }
  setConnectionState(state: RTCPeerConnectionState) {
    this.connectionState = state;
    this.onconnectionstatechange?.();
  }
}

export class FakeLink implements SignalingLink {
  readonly sent: { event: string; payload: unknown }[] = [];
  private readonly handlers = new Map<string, Set<(payload: never) => void>>();
  emit(event: ClientEventName, ...args: unknown[]) {
    this.sent.push({ event, payload: args[0] });
  }
  on(event: ServerEventName, handler: (payload: never) => void) {
    if (!this.handlers.has(event)) this.handlers.set(event, new Set());
    this.handlers.get(event)!.add(handler);
    return () => void this.handlers.get(event)?.delete(handler);
  }
  deliver(event: ServerEventName, payload: unknown) {
    for (const handler of [...(this.handlers.get(event) ?? [])])
      (handler as (p: unknown) => void)(payload);
  }
  count(event: string) {
    return this.sent.filter((s) => s.event === event).length;
  }
  get listening() {
    return [...this.handlers.values()].reduce((n, set) => n + set.size, 0);
  }
}

export interface FakeEnvironment extends MediaEnvironment {
  pcs: FakePeerConnection[];
  hostCalls: { channel: string; args: unknown[] }[];
  prefs: CallPreferences;
}

export function fakeEnvironment(overrides: Partial<MediaEnvironment> = {}): FakeEnvironment {
  const env: FakeEnvironment = {
    pcs: [],
    hostCalls: [],
    prefs: {
      micEnabled: true,
      cameraEnabled: true,
      selectedMicDeviceId: null,
      selectedCameraDeviceId: null,
    },
    getUserMedia: async (constraints) => {
      const tracks = [new FakeTrack('audio')];
      if (constraints.video) tracks.push(new FakeTrack('video'));
      return new FakeStream(tracks) as unknown as MediaStream;
    },
    createPeerConnection: () => {
      const pc = new FakePeerConnection();
      env.pcs.push(pc);
      return pc as unknown as RTCPeerConnection;
    },
    iceConfig: async () => ({ iceServers: [] }),
    preferences: () => env.prefs,
    invokeHost: async (channel, ...args) => {
      env.hostCalls.push({ channel, args });
      if (channel === 'screen:get-sources') return [{ id: 'screen:0:0' }];
      return null;
    },
    captureScreen: async () => new FakeStream([new FakeTrack('video')]) as unknown as MediaStream,
    ...overrides,
  };
  return env;
}
