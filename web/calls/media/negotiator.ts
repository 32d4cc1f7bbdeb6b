/**
 * Offer/answer and candidate handling of one peer connection, hardened against a signalling path
 * that delivers early, late, twice or out of order (every description and candidate arrives in
 * two forms). Work on the connection runs one step at a time, in arrival order.
 */
import type { IceCandidateShape, SessionDescriptionShape } from '@velmora/contract';

type Log = (level: 'log' | 'warn' | 'error', ...args: unknown[]) => void;

export interface NegotiatorHooks {
  sendOffer(offer: SessionDescriptionShape): void;
  sendAnswer(answer: SessionDescriptionShape): void;
  /** An answer has been sent (the callee counts as connected from then on). */
  answered(): void;
  log: Log;
}

/** The origin line's session id and version: each new description of a peer has a higher one. */
export function descriptionVersion(sdp: string): { id: string; version: bigint } | null {
  const match = /^o=\S+ (\d+) (\d+) /m.exec(sdp);
  return match ? { id: match[1], version: BigInt(match[2]) } : null;
}

function newer(sdp: string, than: { id: string; version: bigint } | null): boolean {
  const current = descriptionVersion(sdp);
  if (!current || !than || current.id !== than.id) return true;
  return current.version > than.version;
}

const asDescription = (d: RTCSessionDescriptionInit | null): SessionDescriptionShape | null =>
  d && (d.type === 'offer' || d.type === 'answer') && typeof d.sdp === 'string'
    ? { type: d.type, sdp: d.sdp }
    : null;

export class Negotiator {
  private pc: RTCPeerConnection | null = null;
  private chain: Promise<void> = Promise.resolve();
  private queuedOffer: SessionDescriptionShape | null = null;
  private readonly earlyCandidates: IceCandidateShape[] = [];
  private pendingCandidates: IceCandidateShape[] = [];
  private lastAnswerSdp: string | null = null;
  private lastRemoteOffer: { id: string; version: bigint } | null = null;
  private lastRemoteAnswer: { id: string; version: bigint } | null = null;
  private closed = false;

  /** `polite`: on an offer collision this side gives way (rolls back) and offers again after. */
  constructor(
    private readonly polite: boolean,
    private readonly hooks: NegotiatorHooks,
  ) {}

  /**
   * The connection is built and its tracks added: candidates and the offer that waited are
   * replayed now.
   */
  attach(pc: RTCPeerConnection): void {
    this.pc = pc;
    this.pendingCandidates.push(...this.earlyCandidates.splice(0));
    const queued = this.queuedOffer;
    this.queuedOffer = null;
    if (queued) {
      this.hooks.log('log', 'processing queued offer after pc init');
      void this.enqueue(() => this.applyOffer(queued));
    }
  }

  close(): void {
    this.closed = true;
    this.pc = null;
    this.lastAnswerSdp = null;
  }

  /** Runs connection work after everything before it; the result is the task's own. */
  private enqueue(task: () => Promise<void>): Promise<void> {
    const run = this.chain.then(() => (this.closed ? undefined : task()));
    this.chain = run.catch(() => undefined);
    return run;
  }

  /** Creates, sets and sends an offer (the first one asks to receive audio and video). */
  offer(initial = false): Promise<void> {
    return this.enqueue(async () => {
      const pc = this.pc;
      if (!pc) return;
      const offer = await pc.createOffer(
        initial ? { offerToReceiveAudio: true, offerToReceiveVideo: true } : undefined,
      );
      await pc.setLocalDescription(offer);
      const sent = asDescription(pc.localDescription) ?? asDescription(offer);
      if (this.closed || !sent) return;
      this.hooks.log('log', 'emit offer');
      this.hooks.sendOffer(sent);
    });
  }

  receiveOffer(offer: SessionDescriptionShape): void {
    this.hooks.log('log', 'recv offer');
    if (!this.pc) {
      this.hooks.log('log', 'queue offer (pc not ready)');
      // The newest offer wins, whatever order the copies arrive in.
      if (!this.queuedOffer || newer(offer.sdp, descriptionVersion(this.queuedOffer.sdp))) {
        this.queuedOffer = offer;
      }
      return;
    }
    void this.enqueue(() => this.applyOffer(offer));
  }

  private async applyOffer(offer: SessionDescriptionShape): Promise<void> {
    const pc = this.pc;
    if (!pc) return;
    try {
      // The second copy of an offer, or one overtaken by a newer: it was answered already.
      if (!newer(offer.sdp, this.lastRemoteOffer)) {
        this.hooks.log('log', 'ignore repeated offer sdp');
        return;
      }
      let offerAgain = false;
      const state = pc.signalingState;
      if (state !== 'stable' && state !== 'have-local-pranswer') {
        if (state !== 'have-local-offer' || !this.polite) {
          this.hooks.log('warn', 'Ignoring offer, PC in state:', state);
          return;
        }
        // Both sides offered at once: this side withdraws its offer and makes it again once the
        // other's is answered, so neither negotiation is lost.
        this.hooks.log('warn', 'offer collision, rolling back own offer');
        await pc.setLocalDescription({ type: 'rollback' });
        offerAgain = true;
      }
      await pc.setRemoteDescription(offer);
      this.lastRemoteOffer = descriptionVersion(offer.sdp);
      await this.flushPending(pc);
      const answer = await pc.createAnswer();
      await pc.setLocalDescription(answer);
      const sent = asDescription(pc.localDescription) ?? asDescription(answer);
      if (this.closed || !sent) return;
      this.hooks.log('log', 'emit answer');
      this.hooks.sendAnswer(sent);
      this.hooks.answered();
      if (offerAgain) {
        const again = await pc.createOffer();
        await pc.setLocalDescription(again);
        const resent = asDescription(pc.localDescription) ?? asDescription(again);
        if (this.closed || !resent) return;
        this.hooks.log('log', 'emit offer');
        this.hooks.sendOffer(resent);
      }
    } catch (error) {
      this.hooks.log('error', 'Failed to handle offer:', error);
    }
  }

  receiveAnswer(answer: SessionDescriptionShape): void {
    this.hooks.log('log', 'recv answer');
    void this.enqueue(() => this.applyAnswer(answer));
  }

  private async applyAnswer(answer: SessionDescriptionShape): Promise<void> {
    const pc = this.pc;
    if (!pc || pc.signalingState !== 'have-local-offer') return;
    if (answer.sdp === this.lastAnswerSdp || !newer(answer.sdp, this.lastRemoteAnswer)) {
      this.hooks.log('log', 'ignore duplicate answer sdp');
      return;
    }
    try {
      if (pc.signalingState !== 'have-local-offer') return;
      await pc.setRemoteDescription(answer);
      this.lastAnswerSdp = answer.sdp;
      this.lastRemoteAnswer = descriptionVersion(answer.sdp);
      await this.flushPending(pc);
    } catch (error) {
      if ((error as { name?: string } | null)?.name === 'InvalidStateError') {
        this.hooks.log('warn', 'ignore answer in wrong state (PC already closed)');
      } else {
        this.hooks.log('error', 'Failed to handle answer:', error);
      }
    }
  }

  receiveCandidate(candidate: IceCandidateShape): void {
    this.hooks.log('log', 'recv ice');
    if (!this.pc) {
      this.earlyCandidates.push(candidate);
      this.hooks.log('log', 'queue ice (pc not ready)', this.earlyCandidates.length);
      return;
    }
    void this.enqueue(async () => {
      const pc = this.pc;
      if (!pc) return;
      if (pc.remoteDescription) await pc.addIceCandidate(candidate).catch(() => undefined);
      else this.pendingCandidates.push(candidate);
    });
  }

  private async flushPending(pc: RTCPeerConnection): Promise<void> {
    const pending = this.pendingCandidates;
    this.pendingCandidates = [];
    for (const candidate of pending) {
      // A candidate that no longer fits is skipped; the others still count.
      await pc.addIceCandidate(candidate).catch(() => undefined);
    }
  }
}
