import { describe, expect, it, vi } from 'vitest';
import { PAIR_CHECK_MS, VoiceMesh } from './mesh';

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

// ---------------------------------------------------------------------------------------------
// Three people meshing over a signalling channel whose deliveries interleave arbitrarily (order
// kept per sender and receiver, as on the realtime connection), with lost or repeated messages.

/** A connection that knows its remote counterpart by the session named in the descriptions. */
class LinkedPc {
  static all = new Map<string, LinkedPc>();
  private static n = 0;
  readonly id = `s${++LinkedPc.n}`;
  signalingState: RTCSignalingState = 'stable';
  connectionState: RTCPeerConnectionState = 'new';
  localDescription: RTCSessionDescriptionInit | null = null;
  remoteDescription: RTCSessionDescriptionInit | null = null;
  private version = 0;
  readonly heard = new Set<string>();
  private readonly listeners = new Map<string, Array<(e: unknown) => void>>();
  constructor() {
    LinkedPc.all.set(this.id, this);
  }
  addEventListener(type: string, fn: (e: unknown) => void) {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), fn]);
  }
  private fire(type: string, event: unknown = {}) {
    for (const fn of this.listeners.get(type) ?? []) fn(event);
  }
  addTrack() {
    return {};
  }
  getSenders() {
    return [];
  }
  private sdp() {
    return `v=0\no=- ${this.id.slice(1)} ${++this.version} IN IP4 127.0.0.1\n`;
  }
  async createOffer() {
    return { type: 'offer' as const, sdp: this.sdp() };
  }
  async createAnswer() {
    if (this.signalingState !== 'have-remote-offer') throw new Error('no offer');
    return { type: 'answer' as const, sdp: this.sdp() };
  }
  async setLocalDescription(d: RTCSessionDescriptionInit) {
    await Promise.resolve();
    if (this.signalingState === 'closed') throw new Error('closed');
    this.localDescription = d;
    this.signalingState = d.type === 'offer' ? 'have-local-offer' : 'stable';
    // Gathering starts: one host candidate, a moment later.
    void Promise.resolve().then(() => {
      if (this.signalingState !== 'closed')
        this.fire('icecandidate', {
          candidate: { candidate: `candidate:${this.id}`, sdpMid: '0', sdpMLineIndex: 0 },
        });
    });
    LinkedPc.settle();
  }
  async setRemoteDescription(d: RTCSessionDescriptionInit) {
    await Promise.resolve();
    if (this.signalingState === 'closed') throw new Error('closed');
    if (d.type === 'answer' && this.signalingState !== 'have-local-offer') throw new Error('state');
    if (d.type === 'offer' && this.signalingState === 'have-local-offer') throw new Error('glare');
    this.remoteDescription = d;
    this.signalingState = d.type === 'offer' ? 'have-remote-offer' : 'stable';
    LinkedPc.settle();
  }
  async addIceCandidate(c: { candidate: string }) {
    if (!this.remoteDescription) throw new Error('no remote description');
    this.heard.add(c.candidate.slice('candidate:'.length));
    LinkedPc.settle();
  }
  close() {
    this.signalingState = 'closed';
    this.connectionState = 'closed';
  }
  remoteSession() {
    const m = /o=- (\d+) /.exec(this.remoteDescription?.sdp ?? '');
    return m ? `s${m[1]}` : null;
  }
  /** Connected: both ends stable on each other's descriptions, a candidate heard by either. */
  static settle() {
    for (const pc of LinkedPc.all.values()) {
      if (pc.connectionState !== 'new') continue;
      const other = LinkedPc.all.get(pc.remoteSession() ?? '');
      if (!other || other.signalingState === 'closed' || pc.signalingState !== 'stable') continue;
      if (other.remoteSession() !== pc.id || other.signalingState !== 'stable') continue;
      if (!pc.heard.has(other.id) && !other.heard.has(pc.id)) continue;
      for (const end of [pc, other]) {
        end.connectionState = 'connected';
        end.fire('connectionstatechange');
      }
    }
  }
}

type Wire = {
  from: string;
  to: string;
  kind: 'list' | 'joined' | 'offer' | 'answer' | 'candidate';
  body: unknown;
};

/** A small seeded random source, so a failing ordering can be replayed. */
function random(seed: number) {
  let x = seed * 2654435761 || 1;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return ((x >>> 0) % 10_000) / 10_000;
  };
}

async function meshThree(
  seed: number,
  order: string[],
  fault: (w: Wire, seen: Map<string, number>) => 'deliver' | 'lose' | 'again',
) {
  LinkedPc.all.clear();
  const rnd = random(seed);
  const lines: Wire[] = [];
  const meshes = new Map<string, VoiceMesh>();
  const sessionOf = (sdp: string) => /o=- (\d+) /.exec(sdp)?.[1];
  for (const id of order) {
    meshes.set(
      id,
      new VoiceMesh({
        selfId: id,
        getIceConfig: async () => {
          for (let i = Math.floor(rnd() * 4); i > 0; i--) await Promise.resolve();
          return {};
        },
        createConnection: () => new LinkedPc() as unknown as RTCPeerConnection,
        localTracks: () => [],
        signals: {
          offer: (to, body) => lines.push({ from: id, to, kind: 'offer', body }),
          answer: (to, body) => lines.push({ from: id, to, kind: 'answer', body }),
          candidate: (to, body) => lines.push({ from: id, to, kind: 'candidate', body }),
        },
        remoteStream: () => undefined,
        sameRemoteSession: (a, b) => sessionOf(a) === sessionOf(b),
        log: () => undefined,
      }),
    );
  }
  const deliver = async (w: Wire) => {
    const mesh = meshes.get(w.to)!;
    if (w.kind === 'list') {
      for (const other of w.body as string[]) if (w.to < other) void mesh.connect(other);
    } else if (w.kind === 'joined') {
      if (w.to < w.from) void mesh.connect(w.from);
    } else if (w.kind === 'offer') void mesh.handleOffer(w.from, w.body as never);
    else if (w.kind === 'answer') void mesh.handleAnswer(w.from, w.body as never);
    else mesh.handleCandidate(w.from, w.body as never);
  };
  // People join one after another; each join lists the room to the joiner and tells the others.
  const joined: string[] = [];
  const seen = new Map<string, number>();
  let joins = [...order];
  for (let step = 0; step < 5000 && (joins.length || lines.length); step++) {
    if (joins.length && (lines.length === 0 || rnd() < 0.3)) {
      const id = joins.shift()!;
      lines.push({ from: 'service', to: id, kind: 'list', body: [...joined] });
      for (const other of joined) lines.push({ from: id, to: other, kind: 'joined', body: null });
      joined.push(id);
      continue;
    }
    // The next message of a random sender→receiver line (each line keeps its order).
    const heads = lines.filter(
      (w, i) => lines.findIndex((x) => x.from === w.from && x.to === w.to) === i,
    );
    const w = heads[Math.floor(rnd() * heads.length)];
    lines.splice(lines.indexOf(w), 1);
    const key = `${w.kind}:${w.from}>${w.to}`;
    seen.set(key, (seen.get(key) ?? 0) + 1);
    const fate = fault(w, seen);
    if (fate !== 'lose') await deliver(w);
    // Delivered again later, after whatever that line carries meanwhile.
    if (fate === 'again' && seen.get(key) === 1) lines.push(w);
    for (let i = Math.floor(rnd() * 6); i > 0; i--) await Promise.resolve();
    if (lines.length === 0 && !joins.length) {
      // Quiet: let the watch over each pair run.
      for (let i = 0; i < 20; i++) await Promise.resolve();
      if (lines.length === 0) await vi.advanceTimersByTimeAsync(PAIR_CHECK_MS * 8);
    }
    joins = joins.filter(Boolean);
  }
  const pairs = [] as string[];
  for (const [a, mesh] of meshes) {
    for (const b of order) {
      if (b === a) continue;
      const pc = mesh.connection(b) as unknown as LinkedPc | null;
      pairs.push(`${a}-${b}:${pc?.connectionState ?? 'none'}`);
    }
  }
  for (const mesh of meshes.values()) mesh.close();
  return pairs;
}

describe('three people meshing', () => {
  const everyPairConnected = (order: string[]) =>
    order.flatMap((a) => order.filter((b) => b !== a).map((b) => `${a}-${b}:connected`));
  const first =
    (kind: Wire['kind'], from: string, to: string) => (w: Wire, seen: Map<string, number>) =>
      w.kind === kind && w.from === from && w.to === to && seen.get(`${kind}:${from}>${to}`) === 1;

  it.each([
    // [case, what happens to the signalling]
    ['nothing lost', () => 'deliver' as const],
    [
      'the first offer of a pair lost',
      (w: Wire, s: Map<string, number>) => (first('offer', 'a', 'c')(w, s) ? 'lose' : 'deliver'),
    ],
    [
      'the first answer of a pair lost',
      (w: Wire, s: Map<string, number>) => (first('answer', 'c', 'a')(w, s) ? 'lose' : 'deliver'),
    ],
    [
      'every candidate of a pair lost once',
      (w: Wire, s: Map<string, number>) =>
        (w.kind === 'candidate' &&
          w.from === 'b' &&
          w.to === 'c' &&
          s.get('candidate:b>c') === 1) ||
        (w.kind === 'candidate' && w.from === 'c' && w.to === 'b' && s.get('candidate:c>b') === 1)
          ? 'lose'
          : 'deliver',
    ],
    [
      'the lowest id told twice that the highest joined',
      (w: Wire) => (w.kind === 'joined' && w.to === 'a' && w.from === 'c' ? 'again' : 'deliver'),
    ],
    [
      'an offer delivered twice',
      (w: Wire) => (w.kind === 'offer' && w.from === 'b' ? 'again' : 'deliver'),
    ],
    [
      'an answer delivered twice',
      (w: Wire) => (w.kind === 'answer' && w.to === 'a' ? 'again' : 'deliver'),
    ],
  ] as const)('%s: every pair ends connected in every ordering', async (_name, fault) => {
    vi.useFakeTimers();
    try {
      for (const order of [
        ['a', 'b', 'c'],
        ['c', 'b', 'a'],
        ['b', 'a', 'c'],
        ['b', 'c', 'a'],
      ]) {
        for (let seed = 1; seed <= 40; seed++) {
          const pairs = await meshThree(seed, order, fault as never);
          expect(pairs, `order ${order.join('')} seed ${seed}`).toEqual(everyPairConnected(order));
        }
      }
    } finally {
      vi.useRealTimers();
    }
  });
});
