/**
 * Remote control input: the controller's pointer and keyboard events as data-channel messages,
 * and, on the controlled side, each message as the host's "robot:" call.
 */

export type MouseButtonName = 'left' | 'right' | 'middle';

/** Primary is "left", button 2 "right", any other "middle". */
export function buttonName(button: number): MouseButtonName {
  if (button === 0) return 'left';
  if (button === 2) return 'right';
  return 'middle';
}

export const MOVE_INTERVAL_MS = 16;

/** At most one pointer move per 16 ms; the others are dropped, not queued. */
export class MoveThrottle {
  private last = -Infinity;

  constructor(private readonly interval = MOVE_INTERVAL_MS) {}

  take(now: number): boolean {
    if (now - this.last < this.interval) return false;
    this.last = now;
    return true;
  }
}

type Invoke = (channel: string, ...args: unknown[]) => Promise<unknown>;

const num = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const str = (value: unknown) => (typeof value === 'string' ? value : '');
const button = (value: unknown): MouseButtonName =>
  value === 'right' || value === 'middle' ? value : 'left';

/** Executes one received input message through the host; unknown types are ignored. */
export async function executeRemoteInput(message: unknown, invoke: Invoke): Promise<void> {
  if (typeof message !== 'object' || message === null) return;
  const m = message as Record<string, unknown>;
  switch (m.type) {
    case 'mouse-move':
      await invoke('robot:move-mouse', { x: num(m.x), y: num(m.y) });
      return;
    case 'mouse-down':
    case 'mouse-up':
      await invoke('robot:click', {
        x: num(m.x),
        y: num(m.y),
        button: button(m.button),
        action: m.type === 'mouse-down' ? 'down' : 'up',
      });
      return;
    case 'scroll':
      await invoke('robot:scroll', { deltaX: num(m.deltaX), deltaY: num(m.deltaY) });
      return;
    case 'key-down':
      await invoke('robot:key-tap', {
        key: str(m.key),
        code: str(m.code),
        modifiers: {
          ctrl: m.ctrlKey === true,
          shift: m.shiftKey === true,
          alt: m.altKey === true,
          meta: m.metaKey === true,
        },
        action: 'down',
      });
      return;
    case 'key-up':
      await invoke('robot:key-tap', { key: str(m.key), code: str(m.code), action: 'up' });
      return;
    default:
  }
}
