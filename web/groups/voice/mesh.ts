// The room's full mesh: one peer connection per other participant. The user whose id sorts lower
// (string order) offers; the other answers. Every offer received replaces the connection with its
// sender by a new one, so the work of an older offer or a replaced connection is abandoned after
// every await (offer generation and connection identity).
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
}

interface Peer {
  pc: RTCPeerConnection;
  makingOffer: boolean;
}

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
  private closed = false;

  constructor(private readonly o: MeshOptions) {}

  private log(message: string, error?: unknown): void {
    (this.o.log ?? ((m, e) => console.warn(m, e ?? '')))(message, error);
  }

  peerIds(): string[] {
    return [...this.peers.keys()];
  }

  connection(peerId: string): RTCPeerConnection | null {
    return this.peers.get(peerId)?.pc ?? null;
  }

  /** Sets up a new connection to a peer and offers (the caller checks who offers). */
  async connect(peerId: string): Promise<void> {
    if (this.closed || peerId === this.o.selfId) return;
    const attempt = (this.connecting.get(peerId) ?? 0) + 1;
    this.connecting.set(peerId, attempt);
    this.drop(peerId, false);
    const config = await this.o.getIceConfig();
    // A newer connect, an offer from the peer, or leaving took over meanwhile.
    if (this.closed || this.connecting.get(peerId) !== attempt || this.peers.has(peerId)) return;
    const peer = this.setUp(peerId, config);
    await this.makeOffer(peerId, peer);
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
      if (shape) this.o.signals.offer(peerId, shape);
    } catch (error) {
      if (current()) this.log('[voice] createOffer failed', error);
    } finally {
      peer.makingOffer = false;
    }
  }

  private setUp(peerId: string, config: RTCConfiguration): Peer {
    const pc = this.o.createConnection(config);
    const peer: Peer = { pc, makingOffer: false };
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
      if (state === 'failed' || state === 'closed' || state === 'disconnected') {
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
      this.ignoreOffer.add(peerId);
      return;
    }
    const generation = (this.offerGeneration.get(peerId) ?? 0) + 1;
    this.offerGeneration.set(peerId, generation);
    const live = existing?.pc.remoteDescription?.sdp;
    if (existing && live && this.o.sameRemoteSession?.(live, sdp.sdp)) {
      return this.renegotiate(peerId, existing, sdp, generation);
    }
    this.connecting.delete(peerId);
    this.drop(peerId, false);
    const config = await this.o.getIceConfig();
    if (this.closed || this.offerGeneration.get(peerId) !== generation) return;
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
    if (shape) this.o.signals.answer(peerId, shape);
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
    if (!peer || peer.pc.signalingState === 'closed') return;
    if (peer.pc.signalingState === 'stable' && peer.pc.remoteDescription) return;
    try {
      await peer.pc.setRemoteDescription(sdp);
    } catch (error) {
      this.log('[voice] setRemoteDescription(answer) failed', error);
      return;
    }
    if (this.peers.get(peerId) !== peer) return;
    // The pair is negotiated on our offer: the peer's candidates count again.
    this.ignoreOffer.delete(peerId);
    this.applyQueued(peerId, peer);
  }

  handleCandidate(peerId: string, candidate: IceCandidateShape): void {
    if (this.closed || this.ignoreOffer.has(peerId)) return;
    const peer = this.peers.get(peerId);
    if (!peer || !peer.pc.remoteDescription) {
      const list = this.queued.get(peerId) ?? [];
      list.push(candidate);
      this.queued.set(peerId, list);
      return;
    }
    peer.pc.addIceCandidate(candidate).catch(() => undefined);
  }

  private applyQueued(peerId: string, peer: Peer): void {
    const list = this.queued.get(peerId);
    if (!list) return;
    this.queued.delete(peerId);
    for (const c of list) peer.pc.addIceCandidate(c).catch(() => undefined);
  }

  /** The peer left the room: its connection, streams and queue go. */
  removePeer(peerId: string): void {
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
    for (const peerId of [...this.peers.keys()]) this.drop(peerId, false);
    this.queued.clear();
    this.ignoreOffer.clear();
    this.offerGeneration.clear();
    this.connecting.clear();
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

function closeQuietly(pc: RTCPeerConnection): void {
  try {
    pc.close();
  } catch {
    // Already closed.
  }
}
