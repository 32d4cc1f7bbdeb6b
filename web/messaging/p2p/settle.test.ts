import { describe, expect, it } from 'vitest';
import { CONFIRMATION_GRACE_MS, settleSend, type CopyStatus } from './settle';

const NOW = 1_000_000;
const going: CopyStatus = {
  confirmed: false,
  dropped: false,
  opened: true,
  sentAll: false,
  endedAt: null,
};
const confirmed: CopyStatus = { ...going, sentAll: true, confirmed: true };
/** The channel closed after the last byte, `ago` ms before now, no confirmation yet. */
const closedAfterAll = (ago: number): CopyStatus => ({
  ...going,
  sentAll: true,
  endedAt: NOW - ago,
});
const brokeMidway: CopyStatus = { ...going, endedAt: NOW - 1 };
const neverOpened: CopyStatus = { ...going, opened: false, endedAt: NOW - 1 };
const dropped: CopyStatus = { ...going, dropped: true };

describe('settleSend', () => {
  it.each<[string, CopyStatus[], boolean, ReturnType<typeof settleSend>]>([
    ['no copy yet', [], false, { state: 'going', received: 0, lost: 0, recheckAt: null }],
    [
      'a copy on its way',
      [going],
      false,
      { state: 'going', received: 0, lost: 0, recheckAt: null },
    ],
    [
      'a confirmed copy',
      [confirmed],
      false,
      { state: 'completed', received: 1, lost: 0, recheckAt: null },
    ],
    // The data channel closing first is no failure: the confirmation is still on its way.
    [
      'closed after the last byte, confirmation not yet come',
      [closedAfterAll(1)],
      false,
      { state: 'going', received: 0, lost: 0, recheckAt: NOW - 1 + CONFIRMATION_GRACE_MS },
    ],
    [
      'closed after the last byte, waited in vain',
      [closedAfterAll(CONFIRMATION_GRACE_MS)],
      false,
      { state: 'failed', received: 0, lost: 1, recheckAt: null },
    ],
    [
      'broke mid-way (direct)',
      [brokeMidway],
      false,
      { state: 'failed', received: 0, lost: 1, recheckAt: null },
    ],
    [
      'never opened',
      [neverOpened],
      true,
      { state: 'failed', received: 0, lost: 1, recheckAt: null },
    ],
    [
      'dropped by its receiver',
      [dropped],
      false,
      { state: 'failed', received: 0, lost: 1, recheckAt: null },
    ],
    // Group sends: every member's copy counts on its own.
    [
      'two members, both closed before their confirmations (the reported fault)',
      [closedAfterAll(5), closedAfterAll(2)],
      true,
      { state: 'going', received: 0, lost: 0, recheckAt: NOW - 5 + CONFIRMATION_GRACE_MS },
    ],
    [
      'two members, both confirmed',
      [confirmed, confirmed],
      true,
      { state: 'completed', received: 2, lost: 0, recheckAt: null },
    ],
    [
      'one confirmed, one still waiting',
      [confirmed, closedAfterAll(3)],
      true,
      { state: 'going', received: 1, lost: 0, recheckAt: NOW - 3 + CONFIRMATION_GRACE_MS },
    ],
    [
      'one confirmed, one lost',
      [confirmed, closedAfterAll(CONFIRMATION_GRACE_MS + 1)],
      true,
      { state: 'completed', received: 1, lost: 1, recheckAt: null },
    ],
    [
      'a member broken mid-way may still be repaired by the others',
      [confirmed, brokeMidway],
      true,
      { state: 'going', received: 1, lost: 0, recheckAt: NOW - 1 + CONFIRMATION_GRACE_MS },
    ],
    [
      'every member lost',
      [dropped, neverOpened, closedAfterAll(CONFIRMATION_GRACE_MS)],
      true,
      { state: 'failed', received: 0, lost: 3, recheckAt: null },
    ],
  ])('%s', (_name, copies, repairs, expected) => {
    expect(settleSend(copies, NOW, { repairs })).toEqual(expected);
  });
});
