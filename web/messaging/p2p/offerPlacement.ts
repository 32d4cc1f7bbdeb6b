/**
 * Where an incoming offer is shown. An offer for a conversation on screen belongs to that
 * conversation's card; the floating stack holds the others and moves to a corner where it covers
 * nothing the user must reach (a composer, an offer card).
 */

/** Marks an element the floating offer stack must never cover (`data-keep-clear=""` in markup). */
export const KEEP_CLEAR_ATTRIBUTE = 'data-keep-clear';

/** Space kept between the stack and the window's edges. */
export const STACK_MARGIN = 16;
/** The lower corners stay above the chat dock's launcher. */
export const STACK_BOTTOM_GAP = 96;
/** The upper corners stay below the navigation header. */
export const STACK_TOP_GAP = 56;

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Spot {
  left: number;
  top: number;
}

/** The offers for the floating stack: those from nobody whose conversation is on screen. */
export function stackedOffers<T extends { from: string }>(
  offers: readonly T[],
  conversationsShown: ReadonlySet<string>,
): T[] {
  return offers.filter((offer) => !conversationsShown.has(offer.from));
}

function overlap(a: Box, b: Box): number {
  const width = Math.min(a.left + a.width, b.left + b.width) - Math.max(a.left, b.left);
  const height = Math.min(a.top + a.height, b.top + b.height) - Math.max(a.top, b.top);
  return width > 0 && height > 0 ? width * height : 0;
}

/**
 * The stack's corner: lower right, upper right, lower left, upper left, the first that covers
 * none of `keepClear`; when each covers something, the one that covers least.
 */
export function stackSpot(
  viewport: { width: number; height: number },
  stack: { width: number; height: number },
  keepClear: readonly Box[],
): Spot {
  const right = Math.max(STACK_MARGIN, viewport.width - STACK_MARGIN - stack.width);
  const bottom = Math.max(STACK_TOP_GAP, viewport.height - STACK_BOTTOM_GAP - stack.height);
  const corners: Spot[] = [
    { left: right, top: bottom },
    { left: right, top: STACK_TOP_GAP },
    { left: STACK_MARGIN, top: bottom },
    { left: STACK_MARGIN, top: STACK_TOP_GAP },
  ];
  let best = corners[0];
  let least = Infinity;
  for (const corner of corners) {
    const box = { ...corner, ...stack };
    const covered = keepClear.reduce((sum, clear) => sum + overlap(box, clear), 0);
    if (covered === 0) return corner;
    if (covered < least) {
      least = covered;
      best = corner;
    }
  }
  return best;
}
