/**
 * How the post viewer reads keys, the wheel and swipes. Kept apart from the view so that the
 * rules (thresholds, the wheel lock, what a text field or a scrolling list keeps for itself) can
 * be checked on their own.
 */

export const WHEEL_STEP = 45;
export const WHEEL_LOCK_MS = 450;
export const SWIPE_PX = 60;

/** Keys typed into a field move its caret, never the viewer. */
export function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) {
    return !['button', 'checkbox', 'radio', 'submit', 'reset', 'range', 'file'].includes(
      target.type,
    );
  }
  return false;
}

/**
 * Whether a list between the target and the viewer can still scroll that way: then the wheel or
 * the finger scrolls that list instead of moving to another post.
 */
export function scrollsInside(
  target: EventTarget | null,
  boundary: Element,
  deltaY: number,
): boolean {
  for (
    let node = target instanceof Element ? target : null;
    node && node !== boundary;
    node = node.parentElement
  ) {
    if (!(node instanceof HTMLElement)) continue;
    const overflow = getComputedStyle(node).overflowY;
    if (overflow !== 'auto' && overflow !== 'scroll') continue;
    if (node.scrollHeight <= node.clientHeight) continue;
    if (deltaY > 0 && node.scrollTop + node.clientHeight < node.scrollHeight - 1) return true;
    if (deltaY < 0 && node.scrollTop > 0) return true;
  }
  return false;
}

/**
 * The wheel: a step of at least 45 moves one post (down: next, up: previous) and locks the wheel
 * for 450 ms, so one fast gesture of many events moves one post.
 */
export function createWheelGate(now: () => number = Date.now) {
  let lockedUntil = 0;
  return (deltaY: number): -1 | 0 | 1 => {
    if (Math.abs(deltaY) < WHEEL_STEP) return 0;
    const at = now();
    if (at < lockedUntil) return 0;
    lockedUntil = at + WHEEL_LOCK_MS;
    return deltaY > 0 ? 1 : -1;
  };
}

/** A vertical swipe of more than 60 px: up goes to the next post, down to the previous one. */
export function swipeStep(startY: number, endY: number): -1 | 0 | 1 {
  const moved = endY - startY;
  if (moved > SWIPE_PX) return -1;
  if (moved < -SWIPE_PX) return 1;
  return 0;
}
