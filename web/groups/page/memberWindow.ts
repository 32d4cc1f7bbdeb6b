/**
 * Where each piece of the member list sits, so only the rows near the view are rendered: a large
 * group's list then costs the same as a small one's. Heights are fixed by the row and header
 * styles, so no row needs measuring.
 */
import type { MemberGroup } from './memberGroups';

export const MEMBER_ROW_HEIGHT = 44;
export const MEMBER_HEADER_HEIGHT = 28;
/** Rows rendered beyond each edge of the view, so a quick scroll does not show gaps. */
export const MEMBER_OVERSCAN = 8;

export interface PlacedSection {
  section: MemberGroup;
  top: number;
  /** Index of the section's first member among all members. */
  first: number;
}

export interface MemberLayout {
  sections: PlacedSection[];
  height: number;
  count: number;
}

export function layoutMembers(sections: readonly MemberGroup[]): MemberLayout {
  const placed: PlacedSection[] = [];
  let top = 0;
  let first = 0;
  for (const section of sections) {
    placed.push({ section, top, first });
    top += MEMBER_HEADER_HEIGHT + section.members.length * MEMBER_ROW_HEIGHT;
    first += section.members.length;
  }
  return { sections: placed, height: top, count: first };
}

/** The top of the member at overall `index` within the list. */
export function rowTop(layout: MemberLayout, index: number): number {
  let found = layout.sections[0];
  for (const placed of layout.sections) {
    if (placed.first > index) break;
    found = placed;
  }
  if (!found) return 0;
  return found.top + MEMBER_HEADER_HEIGHT + (index - found.first) * MEMBER_ROW_HEIGHT;
}

/** The rows of one section to render for a view from `scrollTop` of `viewHeight` pixels. */
export function visibleRows(
  placed: PlacedSection,
  scrollTop: number,
  viewHeight: number,
): { from: number; to: number } {
  const rowsTop = placed.top + MEMBER_HEADER_HEIGHT;
  const count = placed.section.members.length;
  const from = Math.floor((scrollTop - rowsTop) / MEMBER_ROW_HEIGHT) - MEMBER_OVERSCAN;
  const to = Math.ceil((scrollTop + viewHeight - rowsTop) / MEMBER_ROW_HEIGHT) + MEMBER_OVERSCAN;
  const start = Math.min(count, Math.max(0, from));
  return { from: start, to: Math.min(count, Math.max(start, to)) };
}

/** The scroll position that brings the row at `top` fully into a view, or the current one. */
export function scrollToShow(top: number, scrollTop: number, viewHeight: number): number {
  if (top < scrollTop) return top;
  if (top + MEMBER_ROW_HEIGHT > scrollTop + viewHeight) return top + MEMBER_ROW_HEIGHT - viewHeight;
  return scrollTop;
}

/** The member a key moves the focus to from `index`, or null for other keys. */
export function keyTarget(
  key: string,
  index: number,
  count: number,
  pageRows: number,
): number | null {
  if (count === 0) return null;
  const last = count - 1;
  switch (key) {
    case 'ArrowDown':
      return Math.min(last, index + 1);
    case 'ArrowUp':
      return Math.max(0, index - 1);
    case 'PageDown':
      return Math.min(last, index + pageRows);
    case 'PageUp':
      return Math.max(0, index - pageRows);
    case 'Home':
      return 0;
    case 'End':
      return last;
    default:
      return null;
  }
}
