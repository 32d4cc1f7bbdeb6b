import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeAdapter, type Reply } from '../testing/fakeHttp';

async function setup(reply: Reply = { status: 200, data: { success: true } }) {
  vi.resetModules();
  const { useAppStore } = await import('../store');
  const { api } = await import('../api');
  const presence = await import('./index');
  const service = fakeAdapter(() => reply);
  api.defaults.adapter = service.adapter;
  useAppStore.getState().login({ _id: 'me', name: 'Ben', status: 'online' }, 'tok');
  return { useAppStore, service, ...presence };
}

beforeEach(() => localStorage.clear());

describe('presence events', () => {
  it('replaces the set from "onlineUsers", skipping malformed entries', async () => {
    const { useAppStore, handleOnlineUsers } = await setup();
    useAppStore.setState({ onlineUsers: ['old'] });
    handleOnlineUsers([{ userId: 'a' }, { userId: 7 }, null, { nope: 1 }, 'b']);
    expect(useAppStore.getState().onlineUsers).toEqual(['a', '7']);
    handleOnlineUsers({ not: 'a list' });
    expect(useAppStore.getState().onlineUsers).toEqual(['a', '7']);
  });

  it('follows "user-status-change"', async () => {
    const { useAppStore, handleUserStatusChange } = await setup();
    handleUserStatusChange({ userId: 'f1', isOnline: true, status: 'away' });
    handleUserStatusChange({ userId: 'x', isOnline: false });
    expect(useAppStore.getState().onlineUsers).toEqual(['f1']);

    handleUserStatusChange({ userId: 'f1', isOnline: false, lastSeen: '2024-06-01T10:00:00Z' });
    expect(useAppStore.getState().onlineUsers).toEqual([]);

    for (const bad of [null, 'f1', { userId: 'f1' }, { isOnline: true }]) {
      handleUserStatusChange(bad);
    }
    expect(useAppStore.getState().onlineUsers).toEqual([]);
  });
});

describe('choosing a status', () => {
  it('sidebar: stores the user status and the session status after the service accepts', async () => {
    const { useAppStore, service, chooseStatusInSidebar, shownStatus } = await setup();
    await expect(chooseStatusInSidebar('away')).resolves.toBe(true);
    expect(service.requests[0]).toMatchObject({
      method: 'PUT',
      url: 'http://127.0.0.1:5050/api/user/status',
      body: { status: 'away' },
    });
    const state = useAppStore.getState();
    expect(state.user?.status).toBe('away');
    expect(state.userStatus).toBe('away');
    expect(shownStatus(state.user, state.userStatus)).toBe('away');
  });

  it('sidebar: a refusal changes nothing and is written to the console', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { useAppStore, chooseStatusInSidebar } = await setup({ status: 500 });
    await expect(chooseStatusInSidebar('dnd')).resolves.toBe(false);
    expect(useAppStore.getState().user?.status).toBe('online');
    expect(useAppStore.getState().userStatus).toBe('online');
    expect(error.mock.calls[0][0]).toBe('[Status]');
  });

  it('settings: the session status changes at once and stays after a refusal', async () => {
    const { useAppStore, chooseStatusInSettings, shownStatus, sidebarStatusChoice } = await setup({
      status: 500,
    });
    await chooseStatusInSettings('away');
    const state = useAppStore.getState();
    expect(state.userStatus).toBe('away');
    expect(state.user?.status).toBe('online');
    expect(sidebarStatusChoice(shownStatus(state.user, state.userStatus)).label).toBe('Çevrimiçi');
    expect(sidebarStatusChoice('weird').label).toBe('Çevrimiçi');
  });
});
