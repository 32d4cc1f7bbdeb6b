/**
 * Drawing on a shared picture: a canvas over the video that shows everybody's strokes fading out
 * over 8 s, and, when the user may draw, turns pointer drags into segments. Used by one-to-one
 * calls and voice rooms (which keep more segments).
 */
import { useEffect, useRef, type RefObject } from 'react';
import {
  contentRect,
  pointerOnPicture,
  SegmentList,
  STROKE_WIDTH,
  strokeColor,
  type StrokeSegment,
} from './strokes';

export interface DrawingSurfaceProps {
  videoRef: RefObject<HTMLVideoElement | null>;
  ownId: string;
  /** Whose shared screen this is: strokes for another sharer's screen are not drawn here. */
  sharerId: string;
  /** The user may draw now (allowed, and not controlling the machine). */
  canDraw: boolean;
  maxSegments: number;
  /** Received strokes, each with the sharer it belongs to. */
  subscribe: (listener: (segment: StrokeSegment, screenSharerId: string) => void) => () => void;
  /** The user's own new segment, to be sent to the others. */
  send: (segment: StrokeSegment) => void;
  /** Every segment added (drawn here or received). */
  onSegment?: (segment: StrokeSegment) => void;
}

export function DrawingSurface({
  videoRef,
  ownId,
  sharerId,
  canDraw,
  maxSegments,
  subscribe,
  send,
  onSegment,
}: DrawingSurfaceProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const segments = useRef(new SegmentList(maxSegments));
  const last = useRef<{ x: number; y: number } | null>(null);
  const latest = useRef({ send, onSegment });
  useEffect(() => {
    latest.current = { send, onSegment };
  });

  const add = (segment: StrokeSegment) => {
    segments.current.add(segment, performance.now());
    latest.current.onSegment?.(segment);
  };

  useEffect(
    () =>
      subscribe((segment, screenSharerId) => {
        if (screenSharerId !== sharerId) return;
        segments.current.add(segment, performance.now());
        latest.current.onSegment?.(segment);
      }),
    [subscribe, sharerId],
  );

  // Redrawn once per animation frame at the device's resolution, as long as the surface exists.
  useEffect(() => {
    let frame = 0;
    const draw = () => {
      frame = requestAnimationFrame(draw);
      const canvas = canvasRef.current;
      const context = canvas?.getContext('2d');
      if (!canvas || !context) return;
      const ratio = window.devicePixelRatio || 1;
      const width = canvas.clientWidth;
      const height = canvas.clientHeight;
      if (canvas.width !== Math.round(width * ratio)) canvas.width = Math.round(width * ratio);
      if (canvas.height !== Math.round(height * ratio)) canvas.height = Math.round(height * ratio);
      context.setTransform(ratio, 0, 0, ratio, 0, 0);
      context.clearRect(0, 0, width, height);
      const video = videoRef.current;
      const rect = contentRect(video?.videoWidth ?? 0, video?.videoHeight ?? 0, width, height);
      context.lineCap = 'round';
      context.lineJoin = 'round';
      for (const { segment, opacity } of segments.current.visible(performance.now())) {
        context.globalAlpha = opacity;
        context.strokeStyle = segment.color;
        context.lineWidth = segment.w;
        context.beginPath();
        context.moveTo(rect.left + segment.x0 * rect.width, rect.top + segment.y0 * rect.height);
        context.lineTo(rect.left + segment.x1 * rect.width, rect.top + segment.y1 * rect.height);
        context.stroke();
      }
      context.globalAlpha = 1;
    };
    frame = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(frame);
  }, [videoRef]);

  const pointOf = (event: React.PointerEvent) => pointerOnPicture(event, videoRef.current);

  return (
    <canvas
      ref={canvasRef}
      data-testid="drawing-surface"
      className="absolute inset-0 h-full w-full"
      style={{
        pointerEvents: canDraw ? 'auto' : 'none',
        cursor: canDraw ? 'crosshair' : undefined,
      }}
      onPointerDown={(event) => {
        if (!canDraw || event.button !== 0) return;
        event.currentTarget.setPointerCapture(event.pointerId);
        last.current = pointOf(event);
      }}
      onPointerMove={(event) => {
        const from = last.current;
        if (!from || !canDraw) return;
        const to = pointOf(event);
        const segment: StrokeSegment = {
          x0: from.x,
          y0: from.y,
          x1: to.x,
          y1: to.y,
          color: strokeColor(ownId),
          w: STROKE_WIDTH,
          from: ownId,
        };
        latest.current.send(segment);
        add(segment);
        last.current = to;
      }}
      onPointerUp={(event) => {
        last.current = null;
        if (event.currentTarget.hasPointerCapture(event.pointerId)) {
          event.currentTarget.releasePointerCapture(event.pointerId);
        }
      }}
      onPointerCancel={() => {
        last.current = null;
      }}
    />
  );
}
