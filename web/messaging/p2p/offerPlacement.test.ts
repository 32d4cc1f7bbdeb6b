import { describe, expect, it } from 'vitest';
import {
  STACK_BOTTOM_GAP,
  STACK_MARGIN,
  STACK_TOP_GAP,
  stackedOffers,
  stackSpot,
  type Box,
} from './offerPlacement';

describe('stackedOffers', () => {
  const offers = [
    { transferId: 't1', from: 'ayla' },
    { transferId: 't2', from: 'bora' },
    { transferId: 't3', from: 'ayla' },
  ];
  it.each<[string, string[], string[]]>([
    ['no conversation on screen: every offer', [], ['t1', 't2', 't3']],
    ["Ayla's conversation on screen: hers are in its card only", ['ayla'], ['t2']],
    ['both on screen (page and dock): none', ['ayla', 'bora'], []],
    ['a conversation without offers changes nothing', ['cem'], ['t1', 't2', 't3']],
  ])('%s', (_name, shown, stacked) => {
    expect(stackedOffers(offers, new Set(shown)).map((o) => o.transferId)).toEqual(stacked);
  });
});

describe('stackSpot', () => {
  const viewport = { width: 1280, height: 800 };
  const stack = { width: 320, height: 90 };
  const right = 1280 - STACK_MARGIN - 320;
  const lower = 800 - STACK_BOTTOM_GAP - 90;
  // A conversation's composer along the bottom of the main area, and its offer card above it.
  const composer: Box = { left: 260, top: 720, width: 1020, height: 80 };
  const offerCard: Box = { left: 272, top: 640, width: 996, height: 60 };
  const dockPanel: Box = { left: 900, top: 60, width: 364, height: 720 };
  it.each<[string, Box[], { left: number; top: number }]>([
    ['nothing to keep clear: lower right', [], { left: right, top: lower }],
    ['a composer below the stack: still lower right', [composer], { left: right, top: lower }],
    [
      "a conversation's offer card under the lower right: upper right",
      [composer, offerCard],
      { left: right, top: STACK_TOP_GAP },
    ],
    [
      'an open dock down the right side: lower left',
      [dockPanel],
      { left: STACK_MARGIN, top: lower },
    ],
    [
      'the card across the bottom and the dock on the right: upper left',
      [offerCard, dockPanel],
      { left: STACK_MARGIN, top: STACK_TOP_GAP },
    ],
  ])('%s', (_name, keepClear, spot) => {
    expect(stackSpot(viewport, stack, keepClear)).toEqual(spot);
  });

  it('with every corner covering something, the one covering least', () => {
    const everywhere: Box[] = [
      { left: 0, top: 0, width: 1280, height: 800 },
      // Extra weight everywhere but the upper left.
      { left: 400, top: 0, width: 880, height: 800 },
      { left: 0, top: 300, width: 1280, height: 500 },
    ];
    expect(stackSpot(viewport, stack, everywhere)).toEqual({
      left: STACK_MARGIN,
      top: STACK_TOP_GAP,
    });
  });
});
