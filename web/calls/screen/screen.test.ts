import { describe, expect, it, vi } from 'vitest';
import { buttonName, executeRemoteInput, MoveThrottle } from './remoteInput';
import {
  contentRect,
  hueOf,
  pointOnPicture,
  SegmentList,
  segmentFromPayload,
  STROKE_LIFETIME_MS,
  strokeColor,
  type StrokeSegment,
} from './strokes';

describe('content rectangle of a letterboxed picture', () => {
  it.each([
    // video w × h in a box W × H → the picture's place in the box
    [
      'wider picture: bars above and below',
      [1920, 1080, 800, 600],
      { left: 0, top: 75, width: 800, height: 450 },
    ],
    [
      'taller picture: bars left and right',
      [720, 1280, 800, 600],
      { left: 231.25, top: 0, width: 337.5, height: 600 },
    ],
    [
      'same shape: the whole box',
      [1280, 720, 640, 360],
      { left: 0, top: 0, width: 640, height: 360 },
    ],
    ['no size yet: the whole box', [0, 0, 800, 600], { left: 0, top: 0, width: 800, height: 600 }],
  ] as const)('%s', (_name, [vw, vh, bw, bh], expected) => {
    expect(contentRect(vw, vh, bw, bh)).toEqual(expected);
  });

  it('maps pointers to fractions and clamps the black bars to the nearest edge', () => {
    const rect = contentRect(1920, 1080, 800, 600);
    expect(pointOnPicture(400, 300, rect)).toEqual({ x: 0.5, y: 0.5 });
    expect(pointOnPicture(-20, 10, rect)).toEqual({ x: 0, y: 0 });
    expect(pointOnPicture(900, 590, rect)).toEqual({ x: 1, y: 1 });
  });
});

describe('strokes', () => {
  const segment = (from = 'u1'): StrokeSegment => ({
    x0: 0,
    y0: 0,
    x1: 1,
    y1: 1,
    color: 'red',
    w: 3,
    from,
  });

  it('keeps the newest segments and fades each to nothing over 8 s', () => {
    const list = new SegmentList(400);
    for (let i = 0; i < 401; i++) list.add({ ...segment(), x0: i / 1000 }, 0);
    const all = list.visible(0);
    expect(all).toHaveLength(400);
    expect(all[0].segment.x0).toBe(0.001);
    expect(list.visible(STROKE_LIFETIME_MS / 2)[0].opacity).toBeCloseTo(0.5);
    expect(list.visible(STROKE_LIFETIME_MS)).toHaveLength(0);
  });

  it('draws a received stroke in the sender hue when it has no colour, and refuses broken ends', () => {
    expect(segmentFromPayload({ x0: 0.1, y0: 0.2, x1: 1.5, y1: 0.4 }, 'bora')).toEqual({
      x0: 0.1,
      y0: 0.2,
      x1: 1,
      y1: 0.4,
      color: strokeColor('bora'),
      w: 3,
      from: 'bora',
    });
    expect(segmentFromPayload({ x0: 'a', y0: 0, x1: 0, y1: 0, color: 'red' }, 'bora')).toBeNull();
  });

  it('gives each user a stable hue from a 32-bit hash of the id', () => {
    expect(hueOf('')).toBe(0);
    expect(hueOf('a')).toBe(97);
    // Long ids overflow 32 bits and still land in 0..359.
    const hue = hueOf('65f0c0ffee0123456789abcd');
    expect(hue).toBeGreaterThanOrEqual(0);
    expect(hue).toBeLessThan(360);
    expect(strokeColor('a')).toBe('hsl(97, 80%, 55%)');
  });
});

describe('remote input', () => {
  it.each([
    [0, 'left'],
    [2, 'right'],
    [1, 'middle'],
    [3, 'middle'],
    [4, 'middle'],
  ] as const)('button %i is "%s"', (button, name) => {
    expect(buttonName(button)).toBe(name);
  });

  it('fifty pointer moves within 16 ms make one message', () => {
    const throttle = new MoveThrottle();
    const sent = Array.from({ length: 50 }, (_, i) => throttle.take(1000 + (i * 15) / 49)).filter(
      Boolean,
    );
    expect(sent).toHaveLength(1);
    expect(throttle.take(1016)).toBe(true);
  });

  it('executes each message as its host call, and ignores unknown ones', async () => {
    const invoke = vi.fn(async () => null);
    const messages = [
      { type: 'mouse-move', x: 0.25, y: 0.75 },
      { type: 'mouse-down', x: 0.5, y: 0.5, button: 'right' },
      { type: 'mouse-up', x: 0.5, y: 0.5, button: 'left' },
      { type: 'scroll', deltaX: 0, deltaY: -120 },
      {
        type: 'key-down',
        key: 'a',
        code: 'KeyA',
        ctrlKey: true,
        shiftKey: false,
        altKey: false,
        metaKey: false,
      },
      { type: 'key-up', key: 'a', code: 'KeyA' },
      { type: 'teleport' },
      null,
    ];
    for (const message of messages) await executeRemoteInput(message, invoke);
    expect(invoke.mock.calls).toEqual([
      ['robot:move-mouse', { x: 0.25, y: 0.75 }],
      ['robot:click', { x: 0.5, y: 0.5, button: 'right', action: 'down' }],
      ['robot:click', { x: 0.5, y: 0.5, button: 'left', action: 'up' }],
      ['robot:scroll', { deltaX: 0, deltaY: -120 }],
      [
        'robot:key-tap',
        {
          key: 'a',
          code: 'KeyA',
          modifiers: { ctrl: true, shift: false, alt: false, meta: false },
          action: 'down',
        },
      ],
      ['robot:key-tap', { key: 'a', code: 'KeyA', action: 'up' }],
    ]);
  });
});
