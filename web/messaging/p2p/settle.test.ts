import { describe, expect, it } from 'vitest';
import { CONFIRMATION_GRACE_MS, settleSend, type CopyStatus } from './settle';

const NOW = 1_000_000;
const going: CopyStatus = {
  confirmed: false,
  dropped: false,
  opened: true,
  broken: false,
  endedAt: null,
};
const confirmed: CopyStatus = { ...going, confirmed: true };
/** The channel closed `ago` ms before now, no confirmation yet. */
const closed = (ago: number): CopyStatus => ({ ...going, endedAt: NOW - ago });
const broke: CopyStatus = { ...going, broken: true, endedAt: NOW - 1 };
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
      'channel closed (done, or the receiver ended it), its word not yet come',
      [closed(1)],
      false,
      { state: 'going', received: 0, lost: 0, recheckAt: NOW - 1 + CONFIRMATION_GRACE_MS },
    ],
    [
      'channel closed, waited in vain',
      [closed(CONFIRMATION_GRACE_MS)],
      false,
      { state: 'failed', received: 0, lost: 1, recheckAt: null },
    ],
    [
      'connection failed (direct): no word can come',
      [broke],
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
      [closed(5), closed(2)],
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
      [confirmed, closed(3)],
      true,
      { state: 'going', received: 1, lost: 0, recheckAt: NOW - 3 + CONFIRMATION_GRACE_MS },
    ],
    [
      'one confirmed, one lost',
      [confirmed, closed(CONFIRMATION_GRACE_MS + 1)],
      true,
      { state: 'completed', received: 1, lost: 1, recheckAt: null },
    ],
    [
      'a member whose connection failed may still be repaired by the others',
      [confirmed, broke],
      true,
      { state: 'going', received: 1, lost: 0, recheckAt: NOW - 1 + CONFIRMATION_GRACE_MS },
    ],
    [
      'every member lost',
      [dropped, neverOpened, closed(CONFIRMATION_GRACE_MS)],
      true,
      { state: 'failed', received: 0, lost: 3, recheckAt: null },
    ],
  ])('%s', (_name, copies, repairs, expected) => {
    expect(settleSend(copies, NOW, { repairs })).toEqual(expected);
  });
});
