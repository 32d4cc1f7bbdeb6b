import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { OstraInternals } from './desktopIpc';

type BridgeModule = typeof import('./desktopIpc');

interface FakeShell extends OstraInternals {
  invoke: ReturnType<typeof vi.fn<OstraInternals['invoke']>>;
  listen: ReturnType<typeof vi.fn<OstraInternals['listen']>>;
  /** Resolves the pending listen() calls in order, each with its own unlisten spy. */
  finishListens: () => Array<ReturnType<typeof vi.fn>>;
  emit: (event: string, payload: unknown) => void;
}

function fakeShell(): FakeShell {
  const pending: Array<(stop: () => void) => void> = [];
  const handlers = new Map<string, Array<(event: unknown) => void>>();
  const shell = {
    invoke: vi.fn<OstraInternals['invoke']>(async () => 'reply'),
    listen: vi.fn<OstraInternals['listen']>((event, handler) => {
      handlers.set(event, [...(handlers.get(event) ?? []), handler]);
      return new Promise<() => void>((resolve) => pending.push(resolve));
    }),
    finishListens: () =>
      pending.splice(0).map((resolve) => {
        const stop = vi.fn();
        resolve(stop);
        return stop;
      }),
    emit: (event: string, payload: unknown) =>
      handlers.get(event)?.forEach((h) => h({ event, id: 1, payload })),
  };
  return shell;
}

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

async function loadBridge(): Promise<BridgeModule> {
  vi.resetModules();
  return import('./desktopIpc');
}

function clearGlobals(): void {
  for (const key of ['ipc', '__VELMORA_IPC__', '__OSTRA_INTERNALS__'] as const) {
    Reflect.deleteProperty(window, key);
  }
}

beforeEach(clearGlobals);
afterEach(clearGlobals);

describe('plain browser', () => {
  it('has no bridge and answers every host call with null', async () => {
    const bridge = await loadBridge();
    expect(bridge.getDesktopIpc()).toBeUndefined();
    await expect(bridge.invokeHost('app:version')).resolves.toBeNull();
    await expect(bridge.invokeHost('safe-storage:encrypt', 'x')).resolves.toBeNull();
    expect(window.ipc).toBeUndefined();
    expect(window.__VELMORA_IPC__).toBeUndefined();
  });
});

describe('installation', () => {
  it('installs once on module load and routes invoke to ipc_invoke', async () => {
    const shell = fakeShell();
    window.__OSTRA_INTERNALS__ = shell;
    const bridge = await loadBridge();

    const ipc = bridge.getDesktopIpc();
    expect(ipc).toBeDefined();
    expect(window.ipc).toBe(window.__VELMORA_IPC__);

    await expect(bridge.invokeHost('store:get', 'k')).resolves.toBe('reply');
    await expect(ipc!.invoke('app:version')).resolves.toBe('reply');
    expect(shell.invoke.mock.calls).toEqual([
      ['ipc_invoke', { channel: 'store:get', args: ['k'] }],
      ['ipc_invoke', { channel: 'app:version', args: [] }],
    ]);

    const first = window.__VELMORA_IPC__;
    await bridge.installOstraIpcBridge();
    expect(window.__VELMORA_IPC__).toBe(first);
  });

  it('adds send/on/invoke to an existing window.ipc object instead of replacing it', async () => {
    window.__OSTRA_INTERNALS__ = fakeShell();
    const port = { postMessage: vi.fn() };
    window.ipc = port;
    const bridge = await loadBridge();

    expect(window.ipc).toBe(port);
    expect(bridge.getDesktopIpc()).toBe(port);
    expect(bridge.isDesktopIpc(port)).toBe(true);
    expect(port.postMessage).toBeTypeOf('function');
    const descriptor = Object.getOwnPropertyDescriptor(port, 'invoke');
    expect(descriptor?.configurable).toBe(true);
  });

  it('replaces a frozen window.ipc with the bridge object', async () => {
    window.__OSTRA_INTERNALS__ = fakeShell();
    window.ipc = Object.freeze({ postMessage() {} });
    const bridge = await loadBridge();
    expect(bridge.isDesktopIpc(window.ipc)).toBe(true);
    expect(bridge.getDesktopIpc()).toBe(window.__VELMORA_IPC__);
  });

  it('leaves an already present bridge object alone', async () => {
    window.__OSTRA_INTERNALS__ = fakeShell();
    const own = { send: vi.fn(), on: vi.fn(), invoke: vi.fn(async () => 42) };
    window.ipc = own;
    const bridge = await loadBridge();
    expect(window.__VELMORA_IPC__).toBeUndefined();
    await expect(bridge.invokeHost('app:version')).resolves.toBe(42);
    expect(own.invoke).toHaveBeenCalledWith('app:version');
  });
});

describe('bridge functions', () => {
  async function installed() {
    const shell = fakeShell();
    window.__OSTRA_INTERNALS__ = shell;
    const bridge = await loadBridge();
    return { shell, ipc: bridge.getDesktopIpc()! };
  }

  it('send calls ipc_send with a value member and swallows every failure', async () => {
    const { shell, ipc } = await installed();
    ipc.send('app:install-update');
    expect(shell.invoke).toHaveBeenLastCalledWith('ipc_send', {
      channel: 'app:install-update',
      value: null,
    });

    shell.invoke.mockRejectedValueOnce(new Error('host gone'));
    expect(() => ipc.send('a:b', { x: 1 })).not.toThrow();
    shell.invoke.mockImplementationOnce(() => {
      throw new Error('sync failure');
    });
    expect(() => ipc.send('a:b', 1)).not.toThrow();
    Reflect.deleteProperty(window, '__OSTRA_INTERNALS__');
    expect(() => ipc.send('a:b', 1)).not.toThrow();
    await flush();
  });

  it('invoke passes host rejections to the caller', async () => {
    const { shell, ipc } = await installed();
    shell.invoke.mockRejectedValueOnce('unsupported IPC channel: nope');
    await expect(ipc.invoke('nope')).rejects.toBe('unsupported IPC channel: nope');
  });

  it('on delivers event payloads until unsubscribed', async () => {
    const { shell, ipc } = await installed();
    const handler = vi.fn();
    const unsubscribe = ipc.on('update:downloaded', handler);
    await flush();
    const [stop] = shell.finishListens();
    await flush();

    shell.emit('update:downloaded', { version: '0.2.0' });
    expect(handler).toHaveBeenCalledWith({ version: '0.2.0' });

    unsubscribe();
    unsubscribe();
    expect(stop).toHaveBeenCalledTimes(1);
    shell.emit('update:downloaded', { version: '0.3.0' });
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('an unsubscribe made before the subscription exists removes it once made', async () => {
    const { shell, ipc } = await installed();
    const handler = vi.fn();
    const unsubscribe = ipc.on('update:downloaded', handler);
    unsubscribe();
    await flush();
    expect(shell.listen).toHaveBeenCalledTimes(1);

    const [stop] = shell.finishListens();
    await flush();
    expect(stop).toHaveBeenCalledTimes(1);
    shell.emit('update:downloaded', { version: '1' });
    expect(handler).not.toHaveBeenCalled();
  });

  it('ignores subscription errors', async () => {
    const { shell, ipc } = await installed();
    shell.listen.mockRejectedValueOnce(new Error('no events'));
    const unsubscribe = ipc.on('x:y', vi.fn());
    await flush();
    expect(() => unsubscribe()).not.toThrow();
  });
});
