// Which signalling from other users reaches the room's mesh. The answering connection carries the
// microphone, so an offer is answered only for the joined room and from a listed participant. A
// participant's offer can outrun the list that names it (it joined a moment ago): such an offer,
// and the candidates that follow it, wait until the list names the sender, for a bounded time.

/** The room the user is in, as the gate needs it. */
export interface GateRoom {
  groupId: string;
  channelId: string;
  selfId: string;
}

export interface GatedOffer {
  fromUserId: string;
  groupId: string;
  channelId: string;
}

export interface GatedCandidate {
  fromUserId: string;
}

export type GateDecision = 'handle' | 'hold' | 'drop';

/** How long an offer from a sender not yet listed waits for the list. */
export const HELD_OFFER_MS = 10_000;
/** Candidates kept per held offer; a connection sends a handful, more is noise. */
const MAX_HELD_CANDIDATES = 64;

export interface OfferGateOptions<O, C> {
  /** The joined room, or null when out of any room. */
  room: () => GateRoom | null;
  /** Whether the user is a listed participant of the joined room. */
  isParticipant: (userId: string) => boolean;
  /** A held offer whose sender is now listed, then its held candidates, in arrival order. */
  release: (offer: O, candidates: C[]) => void;
  holdMs?: number;
}

interface Held<O, C> {
  offer: O;
  candidates: C[];
  timer: ReturnType<typeof setTimeout>;
}

export class OfferGate<O extends GatedOffer, C extends GatedCandidate> {
  private readonly held = new Map<string, Held<O, C>>();

  constructor(private readonly options: OfferGateOptions<O, C>) {}

  /** "handle": answer it now; "hold": kept until the sender is listed; "drop": ignored. */
  offer(offer: O): GateDecision {
    const room = this.options.room();
    if (!room || offer.fromUserId === room.selfId) return 'drop';
    if (offer.groupId !== room.groupId || offer.channelId !== room.channelId) return 'drop';
    if (this.options.isParticipant(offer.fromUserId)) {
      this.forget(offer.fromUserId);
      return 'handle';
    }
    // Only the latest offer of a sender counts; its earlier candidates belonged to the older one.
    this.forget(offer.fromUserId);
    const timer = setTimeout(
      () => this.forget(offer.fromUserId),
      this.options.holdMs ?? HELD_OFFER_MS,
    );
    this.held.set(offer.fromUserId, { offer, candidates: [], timer });
    return 'hold';
  }

  /** Candidates: from listed participants handled, from a sender with a held offer held, else dropped. */
  candidate(candidate: C): GateDecision {
    const room = this.options.room();
    if (!room || candidate.fromUserId === room.selfId) return 'drop';
    if (this.options.isParticipant(candidate.fromUserId)) return 'handle';
    const held = this.held.get(candidate.fromUserId);
    if (!held || held.candidates.length >= MAX_HELD_CANDIDATES) return 'drop';
    held.candidates.push(candidate);
    return 'hold';
  }

  /** After the participant list changed: offers of senders now listed are released. */
  participantsChanged(): void {
    const room = this.options.room();
    for (const [userId, held] of [...this.held]) {
      if (!room || held.offer.groupId !== room.groupId || held.offer.channelId !== room.channelId) {
        this.forget(userId);
      } else if (this.options.isParticipant(userId)) {
        this.forget(userId);
        this.options.release(held.offer, held.candidates);
      }
    }
  }

  /** Leaving the room drops everything held. */
  clear(): void {
    for (const userId of [...this.held.keys()]) this.forget(userId);
  }

  /** Senders whose offer is held (for tests and diagnostics). */
  heldSenders(): string[] {
    return [...this.held.keys()];
  }

  private forget(userId: string): void {
    const held = this.held.get(userId);
    if (!held) return;
    clearTimeout(held.timer);
    this.held.delete(userId);
  }
}
