import { describe, expect, it } from 'vitest';
import { roomInputCall } from './share';

describe("a controller's input as host calls", () => {
  it.each([
    [{ type: 'mouse-move', x: 10, y: 20 }, ['robot:move-mouse', { x: 10, y: 20 }]],
    [
      { type: 'mouse-down', x: 1, y: 2, button: 'right' },
      ['robot:click', { x: 1, y: 2, button: 'right', action: 'down' }],
    ],
    [{ type: 'mouse-up', x: 'a' }, ['robot:click', { x: 0, y: 0, button: 'left', action: 'up' }]],
    [{ type: 'wheel', deltaY: 3 }, ['robot:scroll', { deltaX: 0, deltaY: 3 }]],
    [
      { type: 'key-down', key: 'a', code: 'KeyA', modifiers: ['ctrl'] },
      ['robot:key-tap', { key: 'a', code: 'KeyA', modifiers: ['ctrl'], action: 'down' }],
    ],
    [
      { type: 'key-up', key: 'a', code: 'KeyA', modifiers: { shift: true } },
      ['robot:key-tap', { key: 'a', code: 'KeyA', modifiers: { shift: true }, action: 'up' }],
    ],
    [{ type: 'scroll', deltaY: 3 }, null],
    [{ type: 'format-disk' }, null],
    ['mouse-move', null],
    [null, null],
  ])('%j', (event, call) => {
    expect(roomInputCall(event)).toEqual(call);
  });
});
