import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeAdapter } from '../testing/fakeHttp';
import { installFakeShell, removeShell } from '../testing/fakeShell';

const KEY = 'velmora-desktop-store';

async function loadStore() {
  vi.resetModules();
  const store = await import('./index');
  const { plainHttp } = await import('../api/plainHttp');
  const http = fakeAdapter(() => ({ status: 200, data: { success: true } }));
  plainHttp.defaults.adapter = http.adapter;
  return { ...store, http };
}

function record(): { state: Record<string, unknown>; version: unknown } {
  return JSON.parse(localStorage.getItem(KEY) ?? 'null');
}

const alice = { _id: 'u1', name: 'Alice', email: 'a@example.com', isProfileComplete: true };

beforeEach(() => {
  localStorage.clear();
  removeShell();
  document.documentElement.className = '';
});
afterEach(removeShell);

describe('persisted record', () => {
  it('discards a version 1 record with an error line and keeps the defaults', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    localStorage.setItem(
      KEY,
      JSON.stringify({ state: { user: alice, isAuthenticated: true, theme: 'light' }, version: 1 }),
    );
    const { useAppStore } = await loadStore();
    const state = useAppStore.getState();
    expect(state.isAuthenticated).toBe(false);
    expect(state.user).toBeNull();
    expect(state.theme).toBe('dark');
    expect(error).toHaveBeenCalled();
  });

  it('merges the persisted subset over the defaults and ignores other or ill-typed members', async () => {
    localStorage.setItem(
      KEY,
      JSON.stringify({
        state: {
          theme: 'light',
          language: 'en',
          micEnabled: false,
          selectedMicDeviceId: 'mic-7',
          cameraEnabled: 'yes',
          activePage: 'friends',
          onlineUsers: ['x'],
          privacySettings: { lastSeenVisibility: 'nobody', onlineVisibility: 42 },
        },
      }),
    );
    const { useAppStore, defaultPrivacySettings } = await loadStore();
    const state = useAppStore.getState();
    expect(state.theme).toBe('light');
    expect(state.language).toBe('en');
    expect(state.micEnabled).toBe(false);
    expect(state.selectedMicDeviceId).toBe('mic-7');
    expect(state.cameraEnabled).toBe(true);
    expect(state.activePage).toBe('home');
    expect(state.onlineUsers).toEqual([]);
    expect(state.privacySettings).toEqual({
      ...defaultPrivacySettings(),
      lastSeenVisibility: 'nobody',
    });
  });

  it('survives a record that is not JSON', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    localStorage.setItem(KEY, '{not json');
    const { useAppStore } = await loadStore();
    expect(useAppStore.getState().isAuthenticated).toBe(false);
  });

  it('writes exactly the persisted subset with version 2 on every update', async () => {
    const { useAppStore, PERSISTED_FIELDS } = await loadStore();
    useAppStore.getState().setTheme('light');
    const before = record();
    expect(before.version).toBe(2);
    expect(Object.keys(before.state).sort()).toEqual([...PERSISTED_FIELDS].sort());

    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    useAppStore.getState().setActivePage('friends');
    expect(setItem).toHaveBeenCalledTimes(1);
    expect(record()).toEqual(before);
  });

  it('never writes the token in plain form; without a host it is null', async () => {
    const { useAppStore } = await loadStore();
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    useAppStore.getState().login(alice, 'secret-token', 'refresh-1');
    await vi.waitFor(() => expect(setItem).toHaveBeenCalled());
    await new Promise((r) => setTimeout(r, 0));
    for (const [, value] of setItem.mock.calls) expect(value).not.toContain('secret-token');
    expect(record().state.token).toBeNull();
    expect(record().state).not.toHaveProperty('refreshToken');
  });

  it('stores the host-protected token and restores it on the next start', async () => {
    const shell = installFakeShell();
    let loaded = await loadStore();
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    loaded.useAppStore.getState().login(alice, 'secret-token', 'refresh-1');
    await vi.waitFor(() => expect(record().state.token).toBe('protected(secret-token)'));
    for (const [, value] of setItem.mock.calls) expect(value).not.toContain('"secret-token"');

    shell.invoke.mockClear();
    loaded = await loadStore();
    await loaded.tokenRestored;
    const state = loaded.useAppStore.getState();
    expect(state.token).toBe('secret-token');
    expect(state.refreshToken).toBeNull();
    expect(state.user?._id).toBe('u1');
    // The restored token is not protected a second time.
    await new Promise((r) => setTimeout(r, 0));
    const channels = shell.invoke.mock.calls.map(
      ([, args]) => (args as { channel: string }).channel,
    );
    expect(channels).toEqual(['safe-storage:decrypt']);
    expect(record().state.token).toBe('protected(secret-token)');
  });

  it('leaves the token null when the protected text cannot be restored', async () => {
    installFakeShell();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    localStorage.setItem(
      KEY,
      JSON.stringify({
        state: { user: alice, isAuthenticated: true, token: 'garbage' },
        version: 2,
      }),
    );
    const { useAppStore, tokenRestored } = await loadStore();
    await tokenRestored;
    expect(useAppStore.getState().token).toBeNull();
    expect(useAppStore.getState().isAuthenticated).toBe(true);
  });
});

describe('logout', () => {
  async function signedIn(refreshToken: string | null) {
    installFakeShell();
    const loaded = await loadStore();
    const s = loaded.useAppStore.getState();
    s.login(alice, 'access-1', refreshToken);
    s.setTheme('light');
    s.setLanguage('en');
    s.setSelectedCameraDeviceId('cam-2');
    s.setMicEnabled(false);
    s.setOnlineUsers([{ userId: 'u2' }]);
    s.setSelectedGroupId('g1');
    s.setSelectedFriend({ id: 'u2', name: 'Bob', email: '' });
    // Features clear their own state when they hear of the sign-out.
    const signedOut = vi.fn(() => {
      throw new Error('a failing listener does not stop the others');
    });
    const alsoSignedOut = vi.fn();
    loaded.onSignOut(signedOut);
    loaded.onSignOut(alsoSignedOut);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await vi.waitFor(() => expect(record().state.token).toBe('protected(access-1)'));
    return { ...loaded, signedOut, alsoSignedOut };
  }

  it('tells the service and the features, and resets the session but not the preferences', async () => {
    const { useAppStore, http, signedOut, alsoSignedOut, initialFields } =
      await signedIn('refresh-1');
    useAppStore.getState().logout();

    expect(signedOut).toHaveBeenCalledTimes(1);
    expect(alsoSignedOut).toHaveBeenCalledTimes(1);
    expect(http.requests).toHaveLength(1);
    expect(http.requests[0]).toMatchObject({
      method: 'POST',
      url: 'http://127.0.0.1:5050/api/auth/logout',
      body: { refreshToken: 'refresh-1' },
      timeout: 3000,
      authorization: 'Bearer access-1',
    });

    const state = useAppStore.getState();
    const defaults = initialFields();
    for (const key of [
      'user',
      'token',
      'refreshToken',
      'isAuthenticated',
      'onlineUsers',
      'selectedFriend',
      'selectedGroupId',
      'privacySettings',
    ] as const) {
      expect(state[key], key).toEqual(defaults[key]);
    }
    expect(state.theme).toBe('light');
    expect(state.language).toBe('en');
    expect(state.selectedCameraDeviceId).toBe('cam-2');
    expect(state.micEnabled).toBe(false);

    expect(record().state).toMatchObject({
      token: null,
      user: null,
      isAuthenticated: false,
      theme: 'light',
      language: 'en',
      selectedCameraDeviceId: 'cam-2',
      micEnabled: false,
    });
  });

  it('sends no request without a refresh token but still clears and tells the features', async () => {
    const { useAppStore, http, alsoSignedOut } = await signedIn(null);
    useAppStore.getState().logout();
    expect(http.requests).toHaveLength(0);
    expect(alsoSignedOut).toHaveBeenCalled();
    expect(useAppStore.getState().onlineUsers).toEqual([]);
    expect(useAppStore.getState().isAuthenticated).toBe(false);
  });
});

describe('actions', () => {
  it('login takes the id when the user has no _id', async () => {
    const { useAppStore } = await loadStore();
    useAppStore.getState().login({ id: 'u9', name: 'Nine' }, 't');
    const state = useAppStore.getState();
    expect(state.user?._id).toBe('u9');
    expect(state.refreshToken).toBeNull();
    expect(state.isAuthenticated).toBe(true);
  });

  it('keeps one copy of an online user and removes every copy when offline', async () => {
    const { useAppStore } = await loadStore();
    const s = useAppStore.getState();
    s.updateUserOnlineStatus('u1', true);
    s.updateUserOnlineStatus('u1', true);
    expect(useAppStore.getState().onlineUsers).toEqual(['u1']);
    useAppStore.setState({ onlineUsers: ['u1', 'u2', 'u1'] });
    s.updateUserOnlineStatus('u1', false);
    expect(useAppStore.getState().onlineUsers).toEqual(['u2']);
  });

  it('leaves the voice room when a friend is selected and on sign-out, not when the friend is cleared', async () => {
    const { useAppStore, registerGroupVoiceLeave } = await loadStore();
    const leave = vi.fn();
    registerGroupVoiceLeave(leave);
    const s = useAppStore.getState();
    s.setSelectedFriend(null);
    expect(leave).not.toHaveBeenCalled();
    s.setSelectedFriend({ id: 'u2', name: 'Bob', email: '' });
    expect(leave).toHaveBeenCalledTimes(1);
    s.logout();
    expect(leave).toHaveBeenCalledTimes(2);
    registerGroupVoiceLeave(null);
    s.setSelectedFriend({ id: 'u3', name: 'Cem', email: '' });
    expect(leave).toHaveBeenCalledTimes(2);
  });

  it('applies the theme class on the document root', async () => {
    const { useAppStore } = await loadStore();
    useAppStore.getState().setTheme('dark');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    useAppStore.getState().toggleTheme();
    expect(useAppStore.getState().theme).toBe('light');
    expect(document.documentElement.classList.contains('dark')).toBe(false);
  });
});
