import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HELD_OFFER_MS, OfferGate, type GateRoom } from './offerGate';

interface Offer {
  fromUserId: string;
  groupId: string;
  channelId: string;
  n: number;
}
interface Candidate {
  fromUserId: string;
  n: number;
}

const ROOM: GateRoom = { groupId: 'g1', channelId: 'c1', selfId: 'me' };

function setup() {
  let room: GateRoom | null = ROOM;
  const listed = new Set(['me', 'ayla']);
  const released: [Offer, Candidate[]][] = [];
  const gate = new OfferGate<Offer, Candidate>({
    room: () => room,
    isParticipant: (id) => listed.has(id),
    release: (offer, candidates) => released.push([offer, candidates]),
  });
  return {
    gate,
    listed,
    released,
    leaveRoom: () => {
      room = null;
    },
  };
}

const offer = (fromUserId: string, n = 1, groupId = 'g1', channelId = 'c1'): Offer => ({
  fromUserId,
  groupId,
  channelId,
  n,
});

describe('offers reaching the mesh', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['a listed participant of the joined room', offer('ayla'), 'handle'],
    ['a sender not listed yet (it may have just joined)', offer('bora'), 'hold'],
    ['the joined group, another channel', offer('ayla', 1, 'g1', 'c2'), 'drop'],
    ['another group, the same channel id', offer('ayla', 1, 'g2', 'c1'), 'drop'],
    ['oneself', offer('me'), 'drop'],
  ])('%s: %s', (_name, sent, decision) => {
    expect(setup().gate.offer(sent)).toBe(decision);
  });

  it('out of any room every offer and candidate is dropped', () => {
    const { gate, leaveRoom } = setup();
    leaveRoom();
    expect(gate.offer(offer('ayla'))).toBe('drop');
    expect(gate.candidate({ fromUserId: 'ayla', n: 1 })).toBe('drop');
  });

  it('candidates: a participant’s handled, a held sender’s held, anyone else’s dropped', () => {
    const { gate } = setup();
    gate.offer(offer('bora'));
    expect(gate.candidate({ fromUserId: 'ayla', n: 1 })).toBe('handle');
    expect(gate.candidate({ fromUserId: 'bora', n: 1 })).toBe('hold');
    expect(gate.candidate({ fromUserId: 'cem', n: 1 })).toBe('drop');
  });

  it('the list naming the sender releases its latest offer with the candidates that followed it', () => {
    const { gate, listed, released } = setup();
    gate.offer(offer('bora', 1));
    gate.candidate({ fromUserId: 'bora', n: 1 });
    gate.offer(offer('bora', 2));
    gate.candidate({ fromUserId: 'bora', n: 2 });
    gate.participantsChanged();
    expect(released).toEqual([]);
    listed.add('bora');
    gate.participantsChanged();
    expect(released).toEqual([[offer('bora', 2), [{ fromUserId: 'bora', n: 2 }]]]);
    gate.participantsChanged();
    expect(released).toHaveLength(1);
  });

  it('a held offer is dropped after its time, or on leaving, and never released afterwards', () => {
    const { gate, listed, released } = setup();
    gate.offer(offer('bora'));
    vi.advanceTimersByTime(HELD_OFFER_MS - 1);
    expect(gate.heldSenders()).toEqual(['bora']);
    vi.advanceTimersByTime(1);
    expect(gate.heldSenders()).toEqual([]);
    expect(gate.candidate({ fromUserId: 'bora', n: 1 })).toBe('drop');

    gate.offer(offer('cem'));
    gate.clear();
    listed.add('bora').add('cem');
    gate.participantsChanged();
    expect(released).toEqual([]);
  });

  it('a held offer of a room the user has since left is not released into the next one', () => {
    const { gate, listed, released, leaveRoom } = setup();
    gate.offer(offer('bora'));
    leaveRoom();
    listed.add('bora');
    gate.participantsChanged();
    expect(released).toEqual([]);
    expect(gate.heldSenders()).toEqual([]);
  });
});
