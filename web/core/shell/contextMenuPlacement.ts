/**
 * Where the menu goes: at the pointer, flipped to the left of it or above it when it would cross
 * the right or bottom window edge.
 */
export function placeContextMenu(
  x: number,
  y: number,
  width: number,
  height: number,
  viewportWidth: number,
  viewportHeight: number,
): { left: number; top: number } {
  return {
    left: x + width > viewportWidth ? Math.max(0, x - width) : x,
    top: y + height > viewportHeight ? Math.max(0, y - height) : y,
  };
}
