import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { OstraInternals } from '../ipc';

/** A desktop shell whose bridge answers each channel through `reply`. */
function installShell(reply: (channel: string, args: unknown[]) => unknown) {
  const invoke = vi.fn(async (command: string, args: Record<string, unknown>) => {
    if (command === 'ipc_invoke') return reply(args.channel as string, args.args as unknown[]);
    if (command === 'plugin:opener|open_url') return reply(command, [args.url]);
    return null;
  });
  const shell: OstraInternals = { invoke, listen: async () => () => undefined };
  window.__OSTRA_INTERNALS__ = shell;
  return invoke;
}

class FakeNotification {
  static permission: NotificationPermission = 'default';
  static requestPermission = vi.fn(async () => {
    FakeNotification.permission = FakeNotification.grantOnRequest ? 'granted' : 'denied';
    return FakeNotification.permission;
  });
  static grantOnRequest = true;
  static shown: FakeNotification[] = [];
  onclick: (() => void) | null = null;
  close = vi.fn();
  constructor(
    public title: string,
    public options: NotificationOptions,
  ) {
    FakeNotification.shown.push(this);
  }
}

function clearGlobals() {
  for (const key of ['ipc', '__VELMORA_IPC__', '__OSTRA_INTERNALS__', 'Notification'] as const) {
    Reflect.deleteProperty(window, key);
  }
}

async function load() {
  vi.resetModules();
  return { ...(await import('./notify')), ...(await import('./openLink')) };
}

function usePageNotifications(permission: NotificationPermission, grantOnRequest = true) {
  FakeNotification.permission = permission;
  FakeNotification.grantOnRequest = grantOnRequest;
  FakeNotification.shown = [];
  FakeNotification.requestPermission.mockClear();
  Object.defineProperty(window, 'Notification', { value: FakeNotification, configurable: true });
}

beforeEach(clearGlobals);
afterEach(clearGlobals);

const request = { title: 'Velmora güncellemesi hazır', body: 'v0.2.0 mevcut.', silent: false };

describe('notify with fallback (one-off notices)', () => {
  it('stops at the host when it answers ok', async () => {
    const invoke = installShell(() => ({ ok: true }));
    usePageNotifications('granted');
    const { notifyWithFallback } = await load();
    await expect(notifyWithFallback(request)).resolves.toBe(true);
    expect(invoke).toHaveBeenCalledWith('ipc_invoke', {
      channel: 'app:show-notification',
      args: [request],
    });
    expect(FakeNotification.shown).toHaveLength(0);
  });

  it.each<[string, () => unknown]>([
    ['ok false', () => ({ ok: false, reason: 'invalid-body' })],
    ['a null reply', () => null],
    ['a rejection', () => Promise.reject(new Error('host gone'))],
  ])('falls back to a page notification after %s, asking for permission', async (_n, reply) => {
    installShell(reply);
    usePageNotifications('default');
    const { notifyWithFallback } = await load();
    await expect(notifyWithFallback(request)).resolves.toBe(true);
    expect(FakeNotification.requestPermission).toHaveBeenCalledTimes(1);
    expect(FakeNotification.shown[0]).toMatchObject({
      title: request.title,
      options: { body: request.body, silent: false },
    });
  });

  it('reports false without host when permission is refused or notifications are absent', async () => {
    usePageNotifications('default', false);
    let loaded = await load();
    await expect(loaded.notifyWithFallback(request)).resolves.toBe(false);
    expect(FakeNotification.shown).toHaveLength(0);

    clearGlobals();
    loaded = await load();
    await expect(loaded.notifyWithFallback(request)).resolves.toBe(false);
  });
});

describe('native notification (messages, friend requests)', () => {
  const tagged = { title: 'Ece', body: 'Ece: selam', tag: 'dm-1-m', silent: true };

  it('sends title, body and silent to the host and stops on ok', async () => {
    const invoke = installShell(() => ({ ok: true }));
    usePageNotifications('granted');
    const { showNativeNotification } = await load();
    await showNativeNotification(tagged);
    expect(invoke).toHaveBeenCalledWith('ipc_invoke', {
      channel: 'app:show-notification',
      args: [{ title: 'Ece', body: 'Ece: selam', silent: true }],
    });
    expect(FakeNotification.shown).toHaveLength(0);
  });

  it.each<[string, () => unknown]>([
    ['ok false', () => ({ ok: false })],
    ['a null reply', () => null],
    ['a rejection', () => Promise.reject(new Error('no'))],
  ])('uses a granted page notification with the tag after %s', async (_n, reply) => {
    installShell(reply);
    usePageNotifications('granted');
    const focus = vi.spyOn(window, 'focus').mockImplementation(() => undefined);
    const { showNativeNotification } = await load();
    await showNativeNotification(tagged);
    const [shown] = FakeNotification.shown;
    expect(shown.options).toEqual({ body: 'Ece: selam', tag: 'dm-1-m', silent: true });
    shown.onclick?.();
    expect(focus).toHaveBeenCalled();
    expect(shown.close).toHaveBeenCalled();
  });

  it('never asks for permission and shows nothing while it is undecided', async () => {
    usePageNotifications('default');
    const { showNativeNotification } = await load();
    await showNativeNotification(tagged);
    expect(FakeNotification.requestPermission).not.toHaveBeenCalled();
    expect(FakeNotification.shown).toHaveLength(0);
  });
});

describe('open link', () => {
  const url = 'https://velmora.example/downloads/ostra/velmora-setup.sh';

  it('uses the shell opener inside the host and stops there', async () => {
    const invoke = installShell(() => undefined);
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    const { openLink } = await load();
    await expect(openLink(url)).resolves.toBe(true);
    expect(invoke.mock.calls).toEqual([['plugin:opener|open_url', { url }]]);
    expect(open).not.toHaveBeenCalled();
  });

  it('falls back to the host channel when the opener fails', async () => {
    const invoke = installShell((channel) =>
      channel === 'plugin:opener|open_url' ? Promise.reject(new Error('denied')) : { ok: true },
    );
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    const { openLink } = await load();
    await expect(openLink(url)).resolves.toBe(true);
    expect(invoke).toHaveBeenLastCalledWith('ipc_invoke', {
      channel: 'shell:open-external',
      args: [url],
    });
    expect(open).not.toHaveBeenCalled();
  });

  it.each<[string, () => unknown]>([
    ['ok false', () => ({ ok: false, reason: 'url is not allowed' })],
    ['a null reply', () => null],
    ['a rejection', () => Promise.reject(new Error('x'))],
  ])(
    'inside the host reports failure when the opener fails and the channel answers %s',
    async (_n, reply) => {
      installShell((channel) =>
        channel === 'plugin:opener|open_url' ? Promise.reject(new Error('denied')) : reply(),
      );
      const open = vi.spyOn(window, 'open').mockImplementation(() => null);
      const { openLink } = await load();
      await expect(openLink(url)).resolves.toBe(false);
      expect(open).not.toHaveBeenCalled();
    },
  );

  it('opens a browser window in a plain browser, ignoring its errors', async () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => {
      throw new Error('blocked');
    });
    const { openLink } = await load();
    await expect(openLink(url)).resolves.toBe(true);
    expect(open).toHaveBeenCalledTimes(1);
  });

  it.each(['javascript:alert(1)', 'file:///etc/passwd', 'not a url'])(
    'refuses %s without handing it on',
    async (bad) => {
      const invoke = installShell(() => ({ ok: true }));
      const open = vi.spyOn(window, 'open').mockImplementation(() => null);
      const { openLink } = await load();
      await expect(openLink(bad)).resolves.toBe(false);
      expect(invoke).not.toHaveBeenCalled();
      expect(open).not.toHaveBeenCalled();
    },
  );
});
