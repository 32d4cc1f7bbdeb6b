import { describe, expect, it } from 'vitest';
import {
  callTimerLabel,
  draggedCardPosition,
  gridShape,
  pingColourClass,
  restingCardPosition,
} from './format';

describe('call screen frame', () => {
  it.each([
    [false, 5, 'Bağlanıyor...'],
    [true, 7, '0:07'],
    [true, 75 * 60 + 3, '75:03'],
    [true, 3665, '61:05'],
  ] as const)('timer: connected %s, %i s → %s', (connected, seconds, label) => {
    expect(callTimerLabel(connected, seconds)).toBe(label);
  });

  it.each([
    [99, 'text-green-400'],
    [100, 'text-amber-400'],
    [199, 'text-amber-400'],
    [200, 'text-red-400'],
  ])('ping %i ms is %s', (ping, colour) => {
    expect(pingColourClass(ping)).toBe(colour);
  });

  it('grid: one cell, two columns, two by two; a minimised video call with both cameras side by side', () => {
    expect([1, 2, 3, 5].map((n) => gridShape(n, false))).toEqual([
      { columns: 1, rows: 1 },
      { columns: 2, rows: 1 },
      { columns: 2, rows: 2 },
      { columns: 2, rows: 2 },
    ]);
    expect(gridShape(2, true)).toEqual({ columns: 2, rows: 1 });
  });

  it('the minimised card rests bottom left, clamped, and drags within 8 px of every edge', () => {
    const card = { width: 384, height: 336 };
    expect(restingCardPosition(card, 1280, 800)).toEqual({ left: 16, top: 448 });
    // A window hardly larger than the card.
    expect(restingCardPosition(card, 390, 380)).toEqual({ left: 8, top: 64 });
    expect(draggedCardPosition(-50, 5000, card, 1280, 800)).toEqual({ left: 8, top: 456 });
  });
});
