/** Small pure rules of the call screen's frame. */

/** "Bağlanıyor..." until connected, then minutes (not wrapped into hours) and seconds: 61:05. */
export function callTimerLabel(connected: boolean, elapsedSeconds: number): string {
  if (!connected) return 'Bağlanıyor...';
  const seconds = Math.max(0, Math.floor(elapsedSeconds));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

/** Green below 100 ms, amber below 200, red otherwise. */
export function pingColourClass(pingMs: number): string {
  if (pingMs < 100) return 'text-green-400';
  if (pingMs < 200) return 'text-amber-400';
  return 'text-red-400';
}

/** Columns and rows of the tile grid. */
export function gridShape(
  tiles: number,
  minimisedTwoCameras: boolean,
): { columns: number; rows: number } {
  if (minimisedTwoCameras) return { columns: 2, rows: 1 };
  if (tiles <= 1) return { columns: 1, rows: 1 };
  if (tiles === 2) return { columns: 2, rows: 1 };
  return { columns: 2, rows: 2 };
}

export interface CardSize {
  width: number;
  height: number;
}

const clamp = (value: number, min: number, max: number) =>
  Math.min(Math.max(value, min), Math.max(min, max));

/** Where the minimised card goes when it is minimised and on every resize: bottom left. */
export function restingCardPosition(card: CardSize, windowWidth: number, windowHeight: number) {
  return {
    left: clamp(16, 8, windowWidth - card.width - 8),
    top: clamp(windowHeight - card.height - 16, 64, windowHeight - card.height - 8),
  };
}

/** A dragged card stays 8 px inside every window edge. */
export function draggedCardPosition(
  left: number,
  top: number,
  card: CardSize,
  windowWidth: number,
  windowHeight: number,
) {
  return {
    left: clamp(left, 8, windowWidth - card.width - 8),
    top: clamp(top, 8, windowHeight - card.height - 8),
  };
}
