import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { OstraInternals } from '../ipc';

const MANIFEST = 'http://127.0.0.1:5050/downloads/ostra/latest.json';
const INSTALLER = 'http://127.0.0.1:5050/downloads/ostra/velmora-setup.sh';

function installShell(reply: (channel: string, args: unknown[]) => unknown) {
  const invoke = vi.fn(async (command: string, args: Record<string, unknown>) => {
    if (command === 'ipc_invoke') return reply(args.channel as string, args.args as unknown[]);
    if (command === 'plugin:opener|open_url') return reply(command, [args.url]);
    return null;
  });
  window.__OSTRA_INTERNALS__ = { invoke, listen: async () => () => undefined } as OstraInternals;
  return invoke;
}

function clearGlobals() {
  for (const key of ['ipc', '__VELMORA_IPC__', '__OSTRA_INTERNALS__'] as const) {
    Reflect.deleteProperty(window, key);
  }
}

async function load() {
  vi.resetModules();
  return import('./update');
}

beforeEach(clearGlobals);
afterEach(clearGlobals);

describe('settings: check for an update', () => {
  it.each<[string, unknown, string, string]>([
    [
      'newer version',
      { hasUpdate: true, version: '0.2.0', currentVersion: '0.1.8', url: null, notes: null },
      'ok',
      'Yeni sürüm mevcut: 0.2.0 (mevcut: 0.1.8)',
    ],
    [
      'newer, current unknown',
      { hasUpdate: true, version: '1' },
      'ok',
      'Yeni sürüm mevcut: 1 (mevcut: ?)',
    ],
    [
      'up to date',
      { hasUpdate: false, version: '0.1.8', currentVersion: '0.1.8' },
      'ok',
      'En son sürümdesin: 0.1.8',
    ],
    [
      'host error',
      { hasUpdate: false, version: null, error: 'manifest http 404 Not Found' },
      'error',
      'Güncelleme kontrolü başarısız: manifest http 404 Not Found',
    ],
  ])('%s', async (_name, reply, type, text) => {
    const invoke = installShell(() => reply);
    const { checkUpdateFromSettings } = await load();
    const outcome = await checkUpdateFromSettings();
    expect(outcome.message).toEqual({ type, text });
    expect(invoke).toHaveBeenCalledWith('ipc_invoke', {
      channel: 'app:check-update',
      args: [MANIFEST],
    });
  });

  it('without a host asks the installer address with HEAD', async () => {
    const fetchMock = vi.fn(async () => new Response(null, { status: 200 }));
    vi.stubGlobal('fetch', fetchMock);
    const { checkUpdateFromSettings } = await load();
    await expect(checkUpdateFromSettings()).resolves.toEqual({
      reply: null,
      message: { type: 'ok', text: 'Son desktop installer hazır (manuel indirme).' },
    });
    expect(fetchMock).toHaveBeenCalledWith(INSTALLER, { method: 'HEAD', cache: 'no-store' });

    fetchMock.mockResolvedValueOnce(new Response(null, { status: 404 }));
    const failed = await checkUpdateFromSettings();
    expect(failed.message).toEqual({ type: 'error', text: 'Güncelleme sunucusuna ulaşılamadı.' });
    vi.unstubAllGlobals();
  });

  it('a rejected check is "unreachable"', async () => {
    installShell(() => Promise.reject(new Error('boom')));
    const { checkUpdateFromSettings } = await load();
    const outcome = await checkUpdateFromSettings();
    expect(outcome.message.text).toBe('Güncelleme sunucusuna ulaşılamadı.');
  });
});

describe('settings: install', () => {
  it('reports a started install', async () => {
    const invoke = installShell(() => ({ success: true }));
    const { installUpdateFromSettings } = await load();
    const outcome = await installUpdateFromSettings({
      hasUpdate: true,
      url: 'https://x.test/s.sh',
    });
    expect(outcome).toEqual({
      started: true,
      message: { type: 'ok', text: 'Kurulum başlatıldı. Uygulama otomatik yeniden açılacak.' },
    });
    expect(invoke).toHaveBeenCalledWith('ipc_invoke', {
      channel: 'app:install-update',
      args: ['https://x.test/s.sh'],
    });
  });

  it('opens the default installer link when the silent install fails', async () => {
    const invoke = installShell((channel) =>
      channel === 'app:install-update' ? { success: false, reason: 'missing-url' } : undefined,
    );
    const { installUpdateFromSettings } = await load();
    const outcome = await installUpdateFromSettings(null);
    expect(outcome.message).toEqual({
      type: 'warn',
      text: 'Sessiz kurulum başarısız oldu. Installer indirme linki açıldı.',
    });
    expect(invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url: INSTALLER });
  });

  it('names the reason when the link cannot be opened either', async () => {
    installShell(() => ({ success: false, reason: 'signature check failed' }));
    const { installUpdateFromSettings } = await load();
    const outcome = await installUpdateFromSettings({ hasUpdate: true, url: 'javascript:x' });
    expect(outcome.message).toEqual({
      type: 'error',
      text: 'Güncelleme başlatılamadı: signature check failed.',
    });
  });

  it.each<[boolean, unknown, string]>([
    [true, null, 'Kuruluyor...'],
    [false, { hasUpdate: true, version: '0.2.0' }, 'Şimdi Güncelle (v0.2.0)'],
    [false, { hasUpdate: false }, 'Şimdi Güncelle'],
    [false, null, 'Şimdi Güncelle'],
  ])('install label (installing %s, reply %j)', async (installing, reply, label) => {
    const { installButtonLabel } = await load();
    expect(installButtonLabel(installing, reply as never)).toBe(label);
  });
});

describe('banner', () => {
  it.each<[unknown, unknown]>([
    [null, null],
    [{ hasUpdate: false, version: '0.1.8' }, null],
    [
      { hasUpdate: true, version: '0.2.0', url: 'https://x.test/i' },
      { version: '0.2.0', status: 'available', downloadUrl: 'https://x.test/i' },
    ],
    [{ hasUpdate: true }, { version: 'latest', status: 'available', downloadUrl: INSTALLER }],
  ])('%j → %j', async (reply, banner) => {
    const { bannerFromReply } = await load();
    expect(bannerFromReply(reply)).toEqual(banner);
  });
});
