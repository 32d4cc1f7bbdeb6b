import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeAdapter, type Reply } from '../testing/fakeHttp';
import { removeShell } from '../testing/fakeShell';
import { browserSignInUrl, makeBridgeId, qrSignInUrl } from './bridgeSignIn';
import { desktopAuthFromMessage } from './desktopAuthMessage';
import { isProfileIncomplete, MAX_PICTURE_BYTES, pictureFileProblem } from './profileCompletion';
import { signInResultOf } from './signInApi';

const BASE = 'http://127.0.0.1:5050';
const session = { token: 't', refreshToken: 'r', user: { id: 'u1', name: 'A' } };

describe('sign-in answers and window messages', () => {
  it.each<[string, unknown, unknown]>([
    [
      'id from `id`',
      session,
      { user: { id: 'u1', _id: 'u1', name: 'A' }, token: 't', refreshToken: 'r' },
    ],
    [
      'no refresh token',
      { token: 't', user: { _id: 'u2' } },
      { user: { _id: 'u2' }, token: 't', refreshToken: null },
    ],
    ['no token', { user: { _id: 'u2' } }, null],
    ['no user object', { token: 't', user: 'u2' }, null],
    ['user without id', { token: 't', user: { name: 'A' } }, null],
    ['not an object', 'token', null],
  ])('%s', (_name, body, expected) => {
    expect(signInResultOf(body)).toEqual(expected);
  });

  it.each<[string, string, unknown, boolean]>([
    ['from the service', BASE, { type: 'velmora-desktop-auth', payload: session }, true],
    [
      'from another origin',
      'http://127.0.0.1:6000',
      { type: 'velmora-desktop-auth', payload: session },
      false,
    ],
    ['of another type', BASE, { type: 'other', payload: session }, false],
    [
      'without a token',
      BASE,
      { type: 'velmora-desktop-auth', payload: { user: { _id: 'u' } } },
      false,
    ],
    ['without data', BASE, null, false],
  ])('a message %s is accepted: %s', (_name, origin, data, accepted) => {
    const result = desktopAuthFromMessage({ origin, data }, `${BASE}/`);
    expect(result !== null).toBe(accepted);
  });
});

describe('bridge ids and pages', () => {
  it('fills the version 4 pattern when the platform has no generator', () => {
    let n = 0;
    const digits = [0, 0.99, 0.5, 0.26];
    const id = makeBridgeId(undefined, () => digits[n++ % digits.length]);
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it('uses the platform generator when it works, else falls back', () => {
    expect(makeBridgeId(() => 'from-platform')).toBe('from-platform');
    const fallback = makeBridgeId(() => {
      throw new Error('insecure context');
    });
    expect(fallback).toHaveLength(36);
  });

  it('encodes the values into the page URLs', () => {
    expect(browserSignInUrl(`${BASE}/`, 'a b', 'http://127.0.0.1:8890')).toBe(
      `${BASE}/auth/desktop-bridge?desktopBridge=1&bridgeId=a%20b&openerOrigin=http%3A%2F%2F127.0.0.1%3A8890`,
    );
    expect(qrSignInUrl(BASE, 'x&y')).toBe(`${BASE}/auth?desktopBridge=1&bridgeId=x%26y`);
  });
});

describe('profile rules', () => {
  it.each<[string, unknown, boolean]>([
    ['no user', null, true],
    ['flag missing', { name: 'Ayşe' }, true],
    ['blank name', { name: '  ', isProfileComplete: true }, true],
    ['complete', { name: 'Ayşe', isProfileComplete: true }, false],
  ])('%s → incomplete %s', (_name, user, expected) => {
    expect(isProfileIncomplete(user as never)).toBe(expected);
  });

  it.each<[string, number, string | null]>([
    ['image/png', 100, null],
    ['image/gif', MAX_PICTURE_BYTES, null],
    ['image/png', 6 * 1024 * 1024, 'En fazla 5 MB'],
    ['application/pdf', 10, 'Yalnızca resim dosyası seçin'],
    ['', 10, 'Yalnızca resim dosyası seçin'],
  ])('%s of %i bytes → %s', (type, size, expected) => {
    expect(pictureFileProblem({ type, size })).toBe(expected);
  });
});

describe('saveProfile', () => {
  async function setup(replies: Record<string, Reply>) {
    vi.resetModules();
    const { useAppStore } = await import('../store');
    const { api } = await import('../api');
    const { saveProfile, profileErrorText } = await import('./profileCompletion');
    const service = fakeAdapter(
      (request) => replies[new URL(request.url).pathname] ?? { status: 404 },
    );
    api.defaults.adapter = service.adapter;
    useAppStore.getState().login({ _id: 'u1', picture: 'https://g/p.png' }, 't');
    const attempt = (name: string, file: File | null) =>
      saveProfile(name, file).then(
        () => null,
        (error: unknown) => profileErrorText(error),
      );
    return { useAppStore, service, attempt };
  }

  beforeEach(() => {
    localStorage.clear();
    removeShell();
  });

  const png = () => new File([new Uint8Array([137, 80, 78, 71])], 'me.png', { type: 'image/png' });

  it('uploads, then completes, storing each answer in the user', async () => {
    const { useAppStore, service, attempt } = await setup({
      '/api/user/upload-profile-image': {
        status: 200,
        data: { success: true, profileImage: 'uploads/profiles/u1.png' },
      },
      '/api/auth/complete-profile': {
        status: 200,
        data: { user: { name: 'Ayşe', isProfileComplete: true } },
      },
    });
    expect(await attempt('  Ayşe ', png())).toBeNull();
    expect(service.requests.map((r) => r.body)).toEqual([
      { base64: btoa(String.fromCharCode(137, 80, 78, 71)), type: 'image/png', fileName: 'me.png' },
      { name: 'Ayşe' },
    ]);
    expect(useAppStore.getState().user).toMatchObject({
      name: 'Ayşe',
      isProfileComplete: true,
      profileImage: 'uploads/profiles/u1.png',
      picture: 'https://g/p.png',
    });
  });

  it.each<[string, string, Record<string, Reply>, string]>([
    ['a one-letter name', 'A', {}, 'Kullanıcı adı en az 2 karakter olmalı'],
    [
      'an upload answered without success',
      'Ayşe',
      { '/api/user/upload-profile-image': { status: 200, data: { success: false } } },
      'Fotoğraf yüklenemedi',
    ],
    [
      'an upload refused by the service',
      'Ayşe',
      {
        '/api/user/upload-profile-image': {
          status: 415,
          data: { error: 'unsupported image type' },
        },
      },
      'unsupported image type',
    ],
  ])('stops at %s', async (_name, name, replies, text) => {
    const { service, attempt, useAppStore } = await setup(replies);
    expect(await attempt(name, png())).toBe(text);
    expect(service.requests.some((r) => r.url.endsWith('/api/auth/complete-profile'))).toBe(false);
    expect(useAppStore.getState().user?.isProfileComplete).toBeUndefined();
  });
});
