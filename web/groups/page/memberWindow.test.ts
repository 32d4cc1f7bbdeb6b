import { describe, expect, it } from 'vitest';
import type { GroupMember } from '../model';
import type { MemberGroup } from './memberGroups';
import {
  MEMBER_HEADER_HEIGHT as H,
  MEMBER_OVERSCAN as O,
  MEMBER_ROW_HEIGHT as R,
  keyTarget,
  layoutMembers,
  rowTop,
  scrollToShow,
  visibleRows,
} from './memberWindow';

function section(key: string, count: number): MemberGroup {
  const members = Array.from({ length: count }, (_, i) => ({ _id: `${key}${i}` }) as GroupMember);
  return { key, name: key, color: '#000', position: 0, members };
}

// Two moderators above 500 members.
const layout = layoutMembers([section('mod', 2), section('all', 500)]);

describe('placing a large member list', () => {
  it('places each section below the previous one, headers included', () => {
    expect(layout.sections.map((p) => [p.top, p.first])).toEqual([
      [0, 0],
      [H + 2 * R, 2],
    ]);
    expect(layout.height).toBe(2 * H + 502 * R);
    expect(layout.count).toBe(502);
  });

  it.each([
    ['first member', 0, H],
    ['last moderator', 1, H + R],
    ['first of the second section', 2, 2 * H + 2 * R],
    ['last member', 501, 2 * H + 501 * R],
  ])('puts the %s where its section says', (_, index, top) => {
    expect(rowTop(layout, index)).toBe(top);
  });

  it.each([
    ['the top of the list', 0, 0, Math.ceil((600 - 2 * H - 2 * R) / R) + O],
    ['the middle', 2 * H + 2 * R + 200 * R, 200 - O, 200 + 600 / R + O],
    ['the bottom', layout.height - 600, 500 - Math.ceil(600 / R) - O, 500],
  ])('renders only the rows near the view at %s', (_, scrollTop, from, to) => {
    const range = visibleRows(layout.sections[1]!, scrollTop, 600);
    expect(range.from).toBe(Math.max(0, Math.floor(from)));
    expect(range.to).toBe(Math.min(500, Math.ceil(to)));
    expect(range.to - range.from).toBeLessThan(600 / R + 2 * O + 2);
  });

  it('renders nothing of a section far above the view', () => {
    expect(visibleRows(layout.sections[0]!, 10_000, 600)).toEqual({ from: 2, to: 2 });
  });
});

describe('moving through the list by keyboard', () => {
  it.each([
    ['ArrowDown', 5, 6],
    ['ArrowDown', 501, 501],
    ['ArrowUp', 0, 0],
    ['ArrowUp', 5, 4],
    ['PageDown', 495, 501],
    ['PageUp', 5, 0],
    ['PageDown', 0, 10],
    ['Home', 300, 0],
    ['End', 3, 501],
    ['a', 3, null],
  ])('%s from %i goes to %s', (key, from, to) => {
    expect(keyTarget(key, from, 502, 10)).toBe(to);
  });

  it.each([
    ['above the view', 100, 500, 100],
    ['below the view', 2000, 500, 2000 + R - 600],
    ['inside the view', 700, 500, 500],
  ])('scrolls a row %s into sight', (_, top, scrollTop, next) => {
    expect(scrollToShow(top, scrollTop, 600)).toBe(next);
  });
});
