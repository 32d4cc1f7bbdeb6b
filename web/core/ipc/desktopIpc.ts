/**
 * Page side of the desktop bridge.
 *
 * Inside the desktop host the shell injects `window.__OSTRA_INTERNALS__` before any page script
 * runs. This module builds the bridge object (`send`, `on`, `invoke`) on top of it and publishes
 * it as `window.__VELMORA_IPC__` and `window.ipc`. In a plain browser there is no injected object:
 * nothing is installed and every host call made through `invokeHost` yields null.
 */

export type IpcEventHandler = (payload: unknown) => void;
export type Unsubscribe = () => void;

export interface DesktopIpc {
  send: (channel: string, value?: unknown) => void;
  on: (channel: string, handler: IpcEventHandler) => Unsubscribe;
  invoke: (channel: string, ...args: unknown[]) => Promise<unknown>;
}

/** What the desktop shell injects into every page of its own origin. */
export interface OstraInternals {
  invoke: (command: string, args: Record<string, unknown>) => Promise<unknown>;
  listen: (event: string, handler: (event: unknown) => void) => Promise<() => void> | (() => void);
}

declare global {
  interface Window {
    ipc?: unknown;
    __VELMORA_IPC__?: unknown;
    __OSTRA_INTERNALS__?: OstraInternals;
  }
}

const BRIDGE_MEMBERS = ['send', 'on', 'invoke'] as const;
const settled: Promise<void> = Promise.resolve();
let installation: Promise<void> | null = null;

function hasWindow(): boolean {
  return typeof window !== 'undefined';
}

/** Reads a window member without letting an exotic getter break the caller. */
function readWindow(key: 'ipc' | '__VELMORA_IPC__' | '__OSTRA_INTERNALS__'): unknown {
  try {
    return window[key];
  } catch {
    return undefined;
  }
}

function isObjectLike(value: unknown): value is Record<string, unknown> {
  return value !== null && (typeof value === 'object' || typeof value === 'function');
}

/** A value counts as a bridge object only when all three members are functions. */
export function isDesktopIpc(value: unknown): value is DesktopIpc {
  if (!isObjectLike(value)) return false;
  try {
    return BRIDGE_MEMBERS.every((member) => typeof value[member] === 'function');
  } catch {
    return false;
  }
}

/** The shell API is looked up on each use, so a late injection is still picked up. */
function shellInternals(): OstraInternals {
  const internals = readWindow('__OSTRA_INTERNALS__');
  if (!isObjectLike(internals)) throw new Error('desktop shell is not available');
  return internals as unknown as OstraInternals;
}

/** Host events may arrive wrapped as {event, payload}; handlers only want the payload. */
function eventPayload(event: unknown): unknown {
  if (isObjectLike(event) && 'event' in event && 'payload' in event) return event.payload;
  return event;
}

function callQuietly(fn: () => void): void {
  try {
    fn();
  } catch {
    // A failing unsubscribe has nothing left to clean up.
  }
}

function createBridge(): DesktopIpc {
  const send = (channel: string, value?: unknown): void => {
    try {
      const pending = shellInternals().invoke('ipc_send', {
        channel,
        value: value === undefined ? null : value,
      });
      void Promise.resolve(pending).catch(() => undefined);
    } catch {
      // Fire and forget: the page never learns about send failures.
    }
  };

  const on = (channel: string, handler: IpcEventHandler): Unsubscribe => {
    let unsubscribed = false;
    let unlisten: (() => void) | null = null;

    Promise.resolve()
      .then(() =>
        shellInternals().listen(channel, (event) => {
          if (!unsubscribed) handler(eventPayload(event));
        }),
      )
      .then((stop) => {
        if (typeof stop !== 'function') return;
        if (unsubscribed) callQuietly(stop);
        else unlisten = stop;
      })
      .catch(() => undefined);

    return () => {
      if (unsubscribed) return;
      unsubscribed = true;
      const stop = unlisten;
      unlisten = null;
      if (stop) callQuietly(stop);
    };
  };

  const invoke = (channel: string, ...args: unknown[]): Promise<unknown> =>
    Promise.resolve().then(() => shellInternals().invoke('ipc_invoke', { channel, args }));

  return { send, on, invoke };
}

/** Puts the bridge functions on an existing `window.ipc` (e.g. the webview's message port). */
function attachToExistingIpc(bridge: DesktopIpc): boolean {
  const existing = readWindow('ipc');
  if (!isObjectLike(existing)) return false;
  try {
    for (const member of BRIDGE_MEMBERS) {
      Object.defineProperty(existing, member, {
        value: bridge[member],
        configurable: true,
        writable: true,
      });
    }
  } catch {
    return false;
  }
  return isDesktopIpc(readWindow('ipc'));
}

export function installOstraIpcBridge(): Promise<void> {
  if (!hasWindow()) return settled;
  if (
    isDesktopIpc(readWindow('ipc')) ||
    isDesktopIpc(readWindow('__VELMORA_IPC__')) ||
    !isObjectLike(readWindow('__OSTRA_INTERNALS__'))
  ) {
    return settled;
  }
  if (installation) return installation;

  const bridge = createBridge();
  try {
    window.__VELMORA_IPC__ = bridge;
  } catch {
    // A locked global only loses the secondary name; window.ipc below still carries it.
  }
  if (!attachToExistingIpc(bridge)) {
    try {
      Object.defineProperty(window, 'ipc', { value: bridge, configurable: true, writable: true });
    } catch {
      // Nothing else to try; getDesktopIpc falls back to __VELMORA_IPC__.
    }
  }
  installation = settled;
  return installation;
}

/** The bridge object, or undefined when the page does not run inside the desktop host. */
export function getDesktopIpc(): DesktopIpc | undefined {
  void installOstraIpcBridge();
  if (!hasWindow()) return undefined;
  const ipc = readWindow('ipc');
  if (isDesktopIpc(ipc)) return ipc;
  const fallback = readWindow('__VELMORA_IPC__');
  if (isDesktopIpc(fallback)) return fallback;
  return undefined;
}

/**
 * Calls a host channel. Resolves with null when there is no host (callers treat that like a
 * failed reply and fall back to a browser means); a host rejection is passed on.
 */
export async function invokeHost<T = unknown>(
  channel: string,
  ...args: unknown[]
): Promise<T | null> {
  await installOstraIpcBridge();
  const ipc = getDesktopIpc();
  if (!ipc) return null;
  return (await ipc.invoke(channel, ...args)) as T;
}

void installOstraIpcBridge();
