// The room's full mesh: one peer connection per other participant. The user whose id sorts lower
// (string order) offers; the other answers. Every offer received replaces the connection with its
// sender by a new one, so the work of an older offer or a replaced connection is abandoned after
// every await (offer generation and connection identity). The offering side also watches each
// pair until it first connects: one still not connected after a while (an offer, answer or
// candidates lost, an answer to an older offer applied) is offered again on a fresh connection.
import type { IceCandidateShape, SessionDescriptionShape } from '@velmora/contract';

export type RemoteStreamKind = 'voice' | 'screen';

export interface MeshSignals {
  offer(to: string, sdp: SessionDescriptionShape): void;
  answer(to: string, sdp: SessionDescriptionShape): void;
  candidate(to: string, candidate: IceCandidateShape): void;
}

export interface MeshOptions {
  selfId: string;
  getIceConfig: () => Promise<RTCConfiguration>;
  createConnection: (config: RTCConfiguration) => RTCPeerConnection;
  /** The tracks every connection carries: the microphone (and camera), and an own screen. */
  localTracks: () => { track: MediaStreamTrack; stream: MediaStream }[];
  signals: MeshSignals;
  /** A peer's voice or screen stream arrived (null: it went away). */
  remoteStream: (peerId: string, kind: RemoteStreamKind, stream: MediaStream | null) => void;
  /** A peer's connection went away (failed, closed, disconnected or replaced by none). */
  peerDropped?: (peerId: string) => void;
  /**
   * Whether an offer comes from the same remote connection as the live one (a renegotiation: a
   * share started or stopped). Such an offer is applied to the live connection; an offer from a
   * new remote connection replaces ours.
   */
  sameRemoteSession?: (liveSdp: string, offerSdp: string) => boolean;
  log?: (message: string, error?: unknown) => void;
  /** The mesh's decisions, one line each (offers sent, ignored, answered; answers applied, dropped). */
  trace?: (line: string) => void;
  /** How long an offered pair may stay unconnected before it is offered again. */
  pairCheckMs?: number;
}

interface Peer {
  pc: RTCPeerConnection;
  makingOffer: boolean;
  /** Number of the connection in this mesh, for the trace. */
  n: number;
}

/** A pair this side offers to: watched until connected, offered again when stuck. */
interface Watched {
  timer: ReturnType<typeof setTimeout> | null;
  reoffers: number;
}

/**
 * How long an offered pair may stay unconnected before it is offered again (doubled for each
 * fresh offer in a row). Long: on a loaded machine an answer can take many seconds, and a fresh
 * offer while it is on its way costs a further round.
 */
export const PAIR_CHECK_MS = 15_000;
/** Fresh offers to one peer in a row before the pair is left alone (until it is listed again). */
export const MAX_REOFFERS = 5;

/** The offering side of a pair is the one whose id sorts lower. */
export function offersTo(selfId: string, peerId: string): boolean {
  return selfId < peerId;
}

const asShape = (
  d: RTCSessionDescriptionInit | null | undefined,
): SessionDescriptionShape | null =>
  d && (d.type === 'offer' || d.type === 'answer') && typeof d.sdp === 'string'
    ? { type: d.type, sdp: d.sdp }
    : null;

/** A screen is a stream with a live video track and no live audio track. */
export function isScreenStream(stream: MediaStream): boolean {
  const live = (t: MediaStreamTrack) => t.readyState === 'live';
  return !stream.getAudioTracks().some(live) && stream.getVideoTracks().some(live);
}

export class VoiceMesh {
  private readonly peers = new Map<string, Peer>();
  private readonly queued = new Map<string, IceCandidateShape[]>();
  private readonly ignoreOffer = new Set<string>();
  private readonly offerGeneration = new Map<string, number>();
  /** Connections being set up for an offer of ours (the configuration is being fetched). */
  private readonly connecting = new Map<string, number>();
  private readonly watched = new Map<string, Watched>();
  private made = 0;
  private attempts = 0;
  private closed = false;

  constructor(private readonly o: MeshOptions) {}

  private log(message: string, error?: unknown): void {
    (this.o.log ?? ((m, e) => console.warn(m, e ?? '')))(message, error);
  }

  private trace(line: string): void {
    this.o.trace?.(line);
  }

  peerIds(): string[] {
    return [...this.peers.keys()];
  }

  connection(peerId: string): RTCPeerConnection | null {
    return this.peers.get(peerId)?.pc ?? null;
  }

  /**
   * Sets up a new connection to a peer and offers (the caller checks who offers). The pair is
   * then watched until it connects.
   */
  async connect(peerId: string): Promise<void> {
    if (this.closed || peerId === this.o.selfId) return;
    this.watch(peerId).reoffers = 0;
    return this.offerAfresh(peerId);
  }

  private async offerAfresh(peerId: string): Promise<void> {
    const attempt = ++this.attempts;
    this.connecting.set(peerId, attempt);
    this.drop(peerId, false);
    this.armCheck(peerId);
    const config = await this.o.getIceConfig();
    // A newer connect, an offer from the peer, or leaving took over meanwhile.
    if (this.closed || this.connecting.get(peerId) !== attempt || this.peers.has(peerId)) {
      this.trace(`offer to ${peerId} abandoned: taken over while configuring`);
      return;
    }
    this.connecting.delete(peerId);
    const peer = this.setUp(peerId, config);
    await this.makeOffer(peerId, peer);
  }

  private watch(peerId: string): Watched {
    let w = this.watched.get(peerId);
    if (!w) {
      w = { timer: null, reoffers: 0 };
      this.watched.set(peerId, w);
    }
    return w;
  }

  private armCheck(peerId: string): void {
    const w = this.watched.get(peerId);
    if (!w || this.closed) return;
    if (w.timer) clearTimeout(w.timer);
    const wait = (this.o.pairCheckMs ?? PAIR_CHECK_MS) * 2 ** Math.min(w.reoffers, 3);
    w.timer = setTimeout(() => this.checkPair(peerId), wait);
  }

  /** A watched pair: connected is done, connecting gets more time, anything else a fresh offer. */
  private checkPair(peerId: string): void {
    const w = this.watched.get(peerId);
    if (!w || this.closed) return;
    w.timer = null;
    const peer = this.peers.get(peerId);
    const state = peer?.pc.connectionState ?? 'none';
    if (state === 'connected') {
      w.reoffers = 0;
      return;
    }
    if (state === 'connecting') {
      this.armCheck(peerId);
      return;
    }
    if (peer?.makingOffer || this.connecting.has(peerId)) {
      this.armCheck(peerId);
      return;
    }
    if (w.reoffers >= MAX_REOFFERS) {
      this.trace(`pair with ${peerId} left ${state} after ${w.reoffers} fresh offers`);
      return;
    }
    w.reoffers += 1;
    this.trace(
      `pair with ${peerId} ${state}${peer ? ` on #${peer.n} (${peer.pc.signalingState})` : ''}: offering afresh`,
    );
    void this.offerAfresh(peerId);
  }

  /** Creates, sets and sends an offer on the peer's current connection. */
  private async makeOffer(peerId: string, peer: Peer): Promise<void> {
    const current = () => !this.closed && this.peers.get(peerId) === peer;
    peer.makingOffer = true;
    try {
      const offer = await peer.pc.createOffer();
      if (!current()) return;
      await peer.pc.setLocalDescription(offer);
      if (!current()) return;
      const shape = asShape(peer.pc.localDescription ?? offer);
      if (shape) {
        this.trace(`offer sent to ${peerId} on #${peer.n}`);
        this.o.signals.offer(peerId, shape);
      }
    } catch (error) {
      if (current()) this.log('[voice] createOffer failed', error);
    } finally {
      peer.makingOffer = false;
    }
  }

  private setUp(peerId: string, config: RTCConfiguration): Peer {
    const pc = this.o.createConnection(config);
    const peer: Peer = { pc, makingOffer: false, n: ++this.made };
    this.peers.set(peerId, peer);
    const current = () => !this.closed && this.peers.get(peerId) === peer;
    for (const { track, stream } of this.o.localTracks()) pc.addTrack(track, stream);
    pc.addEventListener('track', (event) => {
      if (!current()) return;
      const stream = event.streams[0] ?? new MediaStream([event.track]);
      if (isScreenStream(stream)) {
        this.o.remoteStream(peerId, 'screen', stream);
        const gone = () => {
          if (current() && !isScreenStream(stream)) this.o.remoteStream(peerId, 'screen', null);
        };
        event.track.addEventListener('ended', gone);
        stream.addEventListener?.('removetrack', gone);
      } else {
        this.o.remoteStream(peerId, 'voice', stream);
        // A camera added or taken away later changes what the voice stream shows.
        if (stream !== voiceStreams.get(pc)) {
          voiceStreams.set(pc, stream);
          stream.addEventListener?.('removetrack', () => {
            if (current()) this.o.remoteStream(peerId, 'voice', stream);
          });
        }
      }
    });
    pc.addEventListener('icecandidate', (event) => {
      if (!current() || !event.candidate) return;
      const c = event.candidate;
      this.o.signals.candidate(peerId, {
        candidate: c.candidate,
        sdpMid: c.sdpMid,
        sdpMLineIndex: c.sdpMLineIndex,
      });
    });
    pc.addEventListener('negotiationneeded', () => {
      // The first offer of a pair is made explicitly; later ones (a share started or stopped)
      // come from here, once the connection has been negotiated and is stable.
      if (!current() || peer.makingOffer || !pc.remoteDescription) return;
      if (pc.signalingState !== 'stable') return;
      void this.makeOffer(peerId, peer);
    });
    const onState = () => {
      // A replaced connection's change never touches its successor.
      if (!current()) return;
      const state = pc.connectionState;
      this.trace(`#${peer.n} with ${peerId} ${state}`);
      if (state === 'failed' || state === 'closed' || state === 'disconnected') {
        // Only this peer goes; a pair that never connected is still watched and offered afresh.
        this.drop(peerId, true);
      }
    };
    pc.addEventListener('connectionstatechange', onState);
    return peer;
  }

  /** An offer from a participant (the gate has already admitted it). */
  async handleOffer(peerId: string, sdp: SessionDescriptionShape): Promise<void> {
    if (this.closed || peerId === this.o.selfId) return;
    const existing = this.peers.get(peerId);
    // Collision: our own offer to that peer is pending; the lower id keeps its offer and ignores
    // this one with its candidates, the higher id gives way and answers.
    if (
      existing &&
      (existing.makingOffer || existing.pc.signalingState !== 'stable') &&
      offersTo(this.o.selfId, peerId)
    ) {
      this.trace(`offer from ${peerId} ignored: our own offer on #${existing.n} is pending`);
      this.ignoreOffer.add(peerId);
      return;
    }
    const generation = (this.offerGeneration.get(peerId) ?? 0) + 1;
    this.offerGeneration.set(peerId, generation);
    const live = existing?.pc.remoteDescription?.sdp;
    if (existing && live && this.o.sameRemoteSession?.(live, sdp.sdp)) {
      this.trace(`offer from ${peerId} renegotiates #${existing.n}`);
      return this.renegotiate(peerId, existing, sdp, generation);
    }
    this.connecting.delete(peerId);
    this.drop(peerId, false);
    const config = await this.o.getIceConfig();
    if (this.closed || this.offerGeneration.get(peerId) !== generation) {
      this.trace(`offer from ${peerId} abandoned: a newer one arrived`);
      return;
    }
    if (this.peers.has(peerId)) this.drop(peerId, false);
    const peer = this.setUp(peerId, config);
    this.ignoreOffer.delete(peerId);
    const stale = () =>
      this.closed ||
      this.offerGeneration.get(peerId) !== generation ||
      this.peers.get(peerId) !== peer;
    const abandon = () => {
      if (this.peers.get(peerId) === peer) this.drop(peerId, false);
      else closeQuietly(peer.pc);
    };
    try {
      await peer.pc.setRemoteDescription(sdp);
    } catch (error) {
      this.log('[voice] setRemoteDescription(offer) failed', error);
      if (!stale()) this.drop(peerId, true);
      else closeQuietly(peer.pc);
      return;
    }
    if (stale()) return abandon();
    this.applyQueued(peerId, peer);
    let answer: RTCSessionDescriptionInit;
    try {
      answer = await peer.pc.createAnswer();
    } catch (error) {
      this.log('[voice] createAnswer failed', error);
      if (!stale()) this.drop(peerId, true);
      else closeQuietly(peer.pc);
      return;
    }
    if (stale()) return abandon();
    try {
      await peer.pc.setLocalDescription(answer);
    } catch (error) {
      // The connection is kept: the peer may offer again.
      this.log('[voice] setLocalDescription(answer) failed', error);
      return;
    }
    if (stale()) return abandon();
    const shape = asShape(peer.pc.localDescription ?? answer);
    if (shape) {
      this.trace(`offer from ${peerId} answered on #${peer.n}`);
      this.o.signals.answer(peerId, shape);
    }
  }

  /** A renegotiation of the live connection: answered in place (rolling back our own offer). */
  private async renegotiate(
    peerId: string,
    peer: Peer,
    sdp: SessionDescriptionShape,
    generation: number,
  ): Promise<void> {
    const stale = () =>
      this.closed ||
      this.offerGeneration.get(peerId) !== generation ||
      this.peers.get(peerId) !== peer;
    this.ignoreOffer.delete(peerId);
    try {
      if (peer.pc.signalingState === 'have-local-offer') {
        await peer.pc.setLocalDescription({ type: 'rollback' });
        if (stale()) return;
      }
      await peer.pc.setRemoteDescription(sdp);
      if (stale()) return;
      const answer = await peer.pc.createAnswer();
      if (stale()) return;
      await peer.pc.setLocalDescription(answer);
      if (stale()) return;
      const shape = asShape(peer.pc.localDescription ?? answer);
      if (shape) this.o.signals.answer(peerId, shape);
    } catch (error) {
      if (!stale()) this.log('[voice] renegotiation failed', error);
    }
  }

  async handleAnswer(peerId: string, sdp: SessionDescriptionShape): Promise<void> {
    const peer = this.peers.get(peerId);
    if (!peer || peer.pc.signalingState === 'closed') {
      this.trace(`answer from ${peerId} dropped: no connection`);
      return;
    }
    if (peer.pc.signalingState !== 'have-local-offer') {
      const live = peer.pc.remoteDescription?.sdp;
      // Answers arrive in the order the peer sent them: a later one from another remote
      // connection means the one applied answered an older offer of ours, and this connection
      // talks to a connection the peer has already replaced.
      if (
        peer.pc.signalingState === 'stable' &&
        live &&
        this.o.sameRemoteSession &&
        !this.o.sameRemoteSession(live, sdp.sdp) &&
        this.watched.has(peerId)
      ) {
        this.trace(
          `answer from ${peerId} on #${peer.n} from a newer remote connection: offering afresh`,
        );
        void this.offerAfresh(peerId);
        return;
      }
      this.trace(`answer from ${peerId} dropped: #${peer.n} is ${peer.pc.signalingState}`);
      return;
    }
    try {
      await peer.pc.setRemoteDescription(sdp);
    } catch (error) {
      this.trace(`answer from ${peerId} rejected by #${peer.n}`);
      this.log('[voice] setRemoteDescription(answer) failed', error);
      return;
    }
    if (this.peers.get(peerId) !== peer) return;
    this.trace(`answer from ${peerId} applied on #${peer.n}`);
    // The pair is negotiated on our offer: the peer's candidates count again.
    this.ignoreOffer.delete(peerId);
    this.applyQueued(peerId, peer);
  }

  handleCandidate(peerId: string, candidate: IceCandidateShape): void {
    if (this.closed) return;
    if (this.ignoreOffer.has(peerId)) {
      this.trace(`candidate from ${peerId} dropped: its offer was ignored`);
      return;
    }
    const peer = this.peers.get(peerId);
    if (!peer || !peer.pc.remoteDescription) {
      const list = this.queued.get(peerId) ?? [];
      list.push(candidate);
      this.queued.set(peerId, list);
      return;
    }
    this.addCandidate(peerId, peer, candidate);
  }

  /** A refused candidate is only traced: a pair left without any stays silent, and that shows. */
  private addCandidate(peerId: string, peer: Peer, candidate: IceCandidateShape): void {
    peer.pc
      .addIceCandidate(candidate)
      .catch(() => this.trace(`candidate from ${peerId} refused by #${peer.n}`));
  }

  private applyQueued(peerId: string, peer: Peer): void {
    const list = this.queued.get(peerId);
    if (!list) return;
    this.queued.delete(peerId);
    for (const c of list) this.addCandidate(peerId, peer, c);
  }

  /** The peer left the room: its connection, streams and queue go. */
  removePeer(peerId: string): void {
    this.unwatch(peerId);
    this.connecting.delete(peerId);
    this.queued.delete(peerId);
    this.ignoreOffer.delete(peerId);
    this.offerGeneration.delete(peerId);
    this.drop(peerId, true);
  }

  /** Offers again to every peer on the live connections (a share started or stopped). */
  renegotiateAll(): void {
    for (const [peerId, peer] of this.peers) {
      if (peer.pc.signalingState === 'stable' && !peer.makingOffer)
        void this.makeOffer(peerId, peer);
    }
  }

  /** Replaces the audio track in every connection's audio sender (added where none exists). */
  replaceAudioTrack(track: MediaStreamTrack, stream: MediaStream): void {
    for (const peer of this.peers.values()) {
      const sender = peer.pc.getSenders().find((s) => s.track?.kind === 'audio');
      if (sender) sender.replaceTrack(track).catch(() => undefined);
      else peer.pc.addTrack(track, stream);
    }
  }

  /** Adds a track (an own screen) to every connection. */
  addTrack(track: MediaStreamTrack, stream: MediaStream): void {
    for (const peer of this.peers.values()) peer.pc.addTrack(track, stream);
  }

  /** Removes the senders of these tracks from every connection. */
  removeTracks(tracks: MediaStreamTrack[]): void {
    for (const peer of this.peers.values()) {
      for (const sender of peer.pc.getSenders()) {
        if (sender.track && tracks.includes(sender.track)) {
          try {
            peer.pc.removeTrack(sender);
          } catch {
            // A closed connection has nothing to remove.
          }
        }
      }
    }
  }

  /** Leaving: every connection closed and forgotten. */
  close(): void {
    this.closed = true;
    for (const peerId of [...this.watched.keys()]) this.unwatch(peerId);
    for (const peerId of [...this.peers.keys()]) this.drop(peerId, false);
    this.queued.clear();
    this.ignoreOffer.clear();
    this.offerGeneration.clear();
    this.connecting.clear();
  }

  private unwatch(peerId: string): void {
    const w = this.watched.get(peerId);
    if (w?.timer) clearTimeout(w.timer);
    this.watched.delete(peerId);
  }

  private drop(peerId: string, tell: boolean): void {
    const peer = this.peers.get(peerId);
    if (!peer) return;
    this.peers.delete(peerId);
    closeQuietly(peer.pc);
    this.o.remoteStream(peerId, 'voice', null);
    this.o.remoteStream(peerId, 'screen', null);
    if (tell) this.o.peerDropped?.(peerId);
  }
}

/** The voice stream each connection last reported, so its removal listener is added once. */
const voiceStreams = new WeakMap<RTCPeerConnection, MediaStream>();

function closeQuietly(pc: RTCPeerConnection): void {
  try {
    pc.close();
  } catch {
    // Already closed.
  }
}
