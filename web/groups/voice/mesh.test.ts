import { describe, expect, it, vi } from 'vitest';
import { VoiceMesh } from './mesh';

/** Just enough of a peer connection to drive the mesh's signalling by hand. */
class FakePc {
  static made: FakePc[] = [];
  signalingState: RTCSignalingState = 'stable';
  connectionState: RTCPeerConnectionState = 'new';
  localDescription: RTCSessionDescriptionInit | null = null;
  remoteDescription: RTCSessionDescriptionInit | null = null;
  readonly candidates: unknown[] = [];
  readonly tracks: unknown[] = [];
  closed = false;
  private readonly listeners = new Map<string, Array<(e: unknown) => void>>();
  private static n = 0;
  constructor() {
    FakePc.made.push(this);
  }
  addEventListener(type: string, fn: (e: unknown) => void) {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), fn]);
  }
  fire(type: string, event: unknown = {}) {
    for (const fn of this.listeners.get(type) ?? []) fn(event);
  }
  setState(state: RTCPeerConnectionState) {
    this.connectionState = state;
    this.fire('connectionstatechange');
  }
  addTrack(track: unknown) {
    this.tracks.push(track);
    return {};
  }
  getSenders() {
    return [];
  }
  async createOffer() {
    return { type: 'offer' as const, sdp: `offer-${++FakePc.n}` };
  }
  async createAnswer() {
    return { type: 'answer' as const, sdp: `answer-${++FakePc.n}` };
  }
  async setLocalDescription(d: RTCSessionDescriptionInit) {
    this.localDescription = d;
    this.signalingState = d.type === 'offer' ? 'have-local-offer' : 'stable';
  }
  async setRemoteDescription(d: RTCSessionDescriptionInit) {
    this.remoteDescription = d;
    this.signalingState = d.type === 'offer' ? 'have-remote-offer' : 'stable';
  }
  async addIceCandidate(c: unknown) {
    this.candidates.push(c);
  }
  close() {
    this.closed = true;
    this.signalingState = 'closed';
  }
}

function setup(selfId: string, iceConfig: () => Promise<RTCConfiguration> = async () => ({})) {
  FakePc.made = [];
  const sent: Array<[string, string, unknown]> = [];
  const streams: Array<[string, string, unknown]> = [];
  const dropped: string[] = [];
  const mesh = new VoiceMesh({
    selfId,
    getIceConfig: iceConfig,
    createConnection: () => new FakePc() as unknown as RTCPeerConnection,
    localTracks: () => [
      { track: { kind: 'audio' } as MediaStreamTrack, stream: {} as MediaStream },
    ],
    signals: {
      offer: (to, sdp) => sent.push(['offer', to, sdp.sdp]),
      answer: (to, sdp) => sent.push(['answer', to, sdp.sdp]),
      candidate: (to, c) => sent.push(['candidate', to, c.candidate]),
    },
    remoteStream: (peer, kind, stream) => streams.push([peer, kind, stream]),
    peerDropped: (peer) => dropped.push(peer),
    log: () => undefined,
  });
  return { mesh, sent, streams, dropped };
}

const cand = (n: number) => ({ candidate: `candidate:${n}`, sdpMid: '0', sdpMLineIndex: 0 });
const offerSdp = (sdp: string) => ({ type: 'offer' as const, sdp });

describe('the mesh', () => {
  it('offers to a peer, queues its candidates until the answer, then applies them in order', async () => {
    const { mesh, sent } = setup('a');
    await mesh.connect('b');
    expect(sent.filter((s) => s[0] === 'offer')).toEqual([['offer', 'b', expect.any(String)]]);
    mesh.handleCandidate('b', cand(1));
    mesh.handleCandidate('b', cand(2));
    const pc = FakePc.made[0];
    expect(pc.candidates).toEqual([]);
    await mesh.handleAnswer('b', { type: 'answer', sdp: 'x' });
    expect(pc.candidates).toEqual([cand(1), cand(2)]);
    mesh.handleCandidate('b', cand(3));
    expect(pc.candidates).toHaveLength(3);
  });

  it('answers an offer on a new connection, with the candidates that outran it', async () => {
    const { mesh, sent } = setup('b');
    mesh.handleCandidate('a', cand(1));
    await mesh.handleOffer('a', offerSdp('o1'));
    const pc = FakePc.made[0];
    expect(pc.remoteDescription?.sdp).toBe('o1');
    expect(pc.candidates).toEqual([cand(1)]);
    expect(sent.filter((s) => s[0] === 'answer').map((s) => s[1])).toEqual(['a']);
    expect(pc.tracks).toHaveLength(1);
  });

  it.each([
    // [own id, peer id, answers?]
    ['a', 'b', false],
    ['b', 'a', true],
  ])('glare as %s against %s: answers=%s', async (self, peer, answers) => {
    const { mesh, sent } = setup(self);
    await mesh.connect(peer);
    const ownOffer = FakePc.made[0];
    expect(ownOffer.signalingState).toBe('have-local-offer');
    await mesh.handleOffer(peer, offerSdp('theirs'));
    mesh.handleCandidate(peer, cand(7));
    const answered = sent.some((s) => s[0] === 'answer');
    expect(answered).toBe(answers);
    if (answers) {
      // The higher id gave way: a new connection holding their offer, its candidate applied.
      expect(ownOffer.closed).toBe(true);
      expect(FakePc.made[1].remoteDescription?.sdp).toBe('theirs');
      expect(FakePc.made[1].candidates).toEqual([cand(7)]);
    } else {
      // The lower id kept its own offer; their candidates are dropped.
      expect(ownOffer.closed).toBe(false);
      expect(FakePc.made).toHaveLength(1);
      expect(ownOffer.candidates).toEqual([]);
      expect(mesh.connection(peer)).toBe(ownOffer as unknown as RTCPeerConnection);
    }
  });

  it('a second offer arriving while the configuration is fetched leaves one answer, for it', async () => {
    const waiting: Array<() => void> = [];
    const { mesh, sent } = setup('b', () => new Promise((r) => waiting.push(() => r({}))));
    const first = mesh.handleOffer('a', offerSdp('first'));
    const second = mesh.handleOffer('a', offerSdp('second'));
    for (const release of waiting) release();
    await Promise.all([first, second]);
    const answers = sent.filter((s) => s[0] === 'answer');
    expect(answers).toHaveLength(1);
    expect(FakePc.made).toHaveLength(1);
    expect(FakePc.made[0].remoteDescription?.sdp).toBe('second');
    expect(mesh.connection('a')).toBe(FakePc.made[0] as unknown as RTCPeerConnection);
  });

  it('a replaced connection changing state leaves its successor alone; a failure drops only that peer', async () => {
    const { mesh, dropped } = setup('b');
    await mesh.handleOffer('a', offerSdp('one'));
    await mesh.handleOffer('a', offerSdp('two'));
    await mesh.handleOffer('c', offerSdp('three'));
    const [old, successor, other] = FakePc.made;
    old.setState('failed');
    expect(mesh.connection('a')).toBe(successor as unknown as RTCPeerConnection);
    expect(dropped).toEqual([]);
    for (const state of ['failed', 'closed', 'disconnected'] as const) {
      await mesh.handleOffer('a', offerSdp(state));
      FakePc.made.at(-1)!.setState(state);
      expect(mesh.connection('a')).toBeNull();
      expect(mesh.connection('c')).toBe(other as unknown as RTCPeerConnection);
    }
    expect(dropped).toEqual(['a', 'a', 'a']);
  });

  it('leaving closes every connection and later signalling does nothing', async () => {
    const { mesh, sent } = setup('a');
    const connecting = mesh.connect('b');
    await mesh.connect('c');
    mesh.close();
    await connecting;
    await mesh.handleOffer('d', offerSdp('late'));
    expect(FakePc.made.every((pc) => pc.closed)).toBe(true);
    expect(mesh.peerIds()).toEqual([]);
    expect(sent.filter((s) => s[0] === 'answer')).toEqual([]);
  });

  it('a track arriving on a replaced connection is not reported', async () => {
    const { mesh, streams } = setup('b');
    await mesh.handleOffer('a', offerSdp('one'));
    const old = FakePc.made[0];
    await mesh.handleOffer('a', offerSdp('two'));
    streams.length = 0;
    const track = { kind: 'audio', readyState: 'live', addEventListener: vi.fn() };
    const stream = { getAudioTracks: () => [track], getVideoTracks: () => [] };
    old.fire('track', { track, streams: [stream] });
    expect(streams).toEqual([]);
    FakePc.made[1].fire('track', { track, streams: [stream] });
    expect(streams).toEqual([['a', 'voice', stream]]);
  });
});

describe('renegotiation', () => {
  const session = (id: string, v: number) => `v=0\no=- ${id} ${v} IN IP4 127.0.0.1\n`;
  const sameSession = (a: string, b: string) =>
    a.split('\n')[1].split(' ')[1] === b.split('\n')[1].split(' ')[1];

  it.each([
    ['the same remote connection (a share) is answered on the live connection', '111', 1],
    ['a new remote connection replaces ours', '222', 2],
  ])('%s', async (_name, secondSession, connections) => {
    FakePc.made = [];
    const answers: string[] = [];
    const mesh = new VoiceMesh({
      selfId: 'b',
      getIceConfig: async () => ({}),
      createConnection: () => new FakePc() as unknown as RTCPeerConnection,
      localTracks: () => [],
      signals: {
        offer: () => undefined,
        answer: (to) => answers.push(to),
        candidate: () => undefined,
      },
      remoteStream: () => undefined,
      sameRemoteSession: sameSession,
      log: () => undefined,
    });
    await mesh.handleOffer('a', offerSdp(session('111', 1)));
    await mesh.handleOffer('a', offerSdp(session(secondSession, 2)));
    expect(FakePc.made).toHaveLength(connections);
    expect(FakePc.made[0].closed).toBe(connections === 2);
    expect(answers).toEqual(['a', 'a']);
    expect(mesh.connection('a')).toBe(FakePc.made.at(-1) as unknown as RTCPeerConnection);
  });
});
