/**
 * Drawing on a shared picture: segments as fractions of the picture, the letterboxed content
 * rectangle they map through, each user's colour, and the list that keeps the newest segments
 * and lets them fade out.
 */

export const STROKE_WIDTH = 3;
export const STROKE_LIFETIME_MS = 8000;
/** Segments kept on a call's surface (voice rooms keep more). */
export const CALL_SEGMENT_LIMIT = 400;

export interface StrokeSegment {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  color: string;
  w: number;
  from: string;
}

/** The hue of a user: a 32-bit string hash of the id, folded into 0-359. */
export function hueOf(userId: string): number {
  let h = 0;
  for (let i = 0; i < userId.length; i++) h = (Math.imul(31, h) + userId.charCodeAt(i)) | 0;
  return Math.abs(h) % 360;
}

export function strokeColor(userId: string): string {
  return `hsl(${hueOf(userId)}, 80%, 55%)`;
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Where a video of the given size is drawn inside a box when fitted whole (letterboxed). */
export function contentRect(
  videoWidth: number,
  videoHeight: number,
  boxWidth: number,
  boxHeight: number,
): Rect {
  if (!(videoWidth > 0) || !(videoHeight > 0) || !(boxWidth > 0) || !(boxHeight > 0)) {
    return { left: 0, top: 0, width: boxWidth, height: boxHeight };
  }
  const aspect = videoWidth / videoHeight;
  if (aspect > boxWidth / boxHeight) {
    const height = boxWidth / aspect;
    return { left: 0, top: (boxHeight - height) / 2, width: boxWidth, height };
  }
  const width = boxHeight * aspect;
  return { left: (boxWidth - width) / 2, top: 0, width, height: boxHeight };
}

const clamp01 = (value: number) => (Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0);

/** A pointer position (relative to the box) as fractions of the picture, clamped to its edges. */
export function pointOnPicture(
  pointerX: number,
  pointerY: number,
  content: Rect,
): { x: number; y: number } {
  return {
    x: clamp01((pointerX - content.left) / content.width),
    y: clamp01((pointerY - content.top) / content.height),
  };
}

/** A received stroke as a segment, or null when its ends are not numbers. */
export function segmentFromPayload(
  payload: Record<string, unknown>,
  from: string,
): StrokeSegment | null {
  const ends = [payload.x0, payload.y0, payload.x1, payload.y1];
  if (!ends.every((v) => typeof v === 'number' && Number.isFinite(v))) return null;
  const [x0, y0, x1, y1] = (ends as number[]).map(clamp01);
  const color =
    typeof payload.color === 'string' && payload.color !== '' ? payload.color : strokeColor(from);
  return { x0, y0, x1, y1, color, w: STROKE_WIDTH, from };
}

interface Timed {
  segment: StrokeSegment;
  addedAt: number;
}

/** The newest segments, at most `limit`, each gone `STROKE_LIFETIME_MS` after it was added. */
export class SegmentList {
  private items: Timed[] = [];

  constructor(private readonly limit: number) {}

  add(segment: StrokeSegment, now: number): void {
    this.items.push({ segment, addedAt: now });
    if (this.items.length > this.limit) this.items.splice(0, this.items.length - this.limit);
  }

  /** Drops what has faded; returns what remains with its opacity (1 when new, 0 at the end). */
  visible(now: number): { segment: StrokeSegment; opacity: number }[] {
    this.items = this.items.filter((item) => now - item.addedAt < STROKE_LIFETIME_MS);
    return this.items.map(({ segment, addedAt }) => ({
      segment,
      opacity: Math.max(0, 1 - (now - addedAt) / STROKE_LIFETIME_MS),
    }));
  }

  get size(): number {
    return this.items.length;
  }
}

/**
 * A pointer event over a box that shows the video letterboxed, as fractions of the picture (the
 * whole box until the video has a size).
 */
export function pointerOnPicture(
  event: { clientX: number; clientY: number; currentTarget: Element },
  video: HTMLVideoElement | null,
): { x: number; y: number } {
  const box = event.currentTarget.getBoundingClientRect();
  const rect = contentRect(video?.videoWidth ?? 0, video?.videoHeight ?? 0, box.width, box.height);
  return pointOnPicture(event.clientX - box.left, event.clientY - box.top, rect);
}
