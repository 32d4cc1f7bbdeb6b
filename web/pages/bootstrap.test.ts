/** The session start as this build composes it: the core's profile load and every feature's. */
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeAdapter, type Reply } from '../core/testing/fakeHttp';
import { removeShell } from '../core/testing/fakeShell';

describe('runBootstrap', () => {
  async function setup(replies: Record<string, Reply>) {
    vi.resetModules();
    const { useAppStore } = await import('../core/store');
    const { api } = await import('../core/api');
    const { runBootstrap } = await import('../core/realtime');
    const { installFeatures } = await import('./features');
    const { useSocialStore } = await import('../social');
    const { useGroupsStore } = await import('../groups');
    installFeatures();
    const service = fakeAdapter((request) => {
      const path = new URL(request.url).pathname;
      return replies[path] ?? { status: 500, data: { error: 'boom' } };
    });
    api.defaults.adapter = service.adapter;
    useAppStore.getState().login({ _id: 'u1', name: 'Ayşe', isProfileComplete: true }, 't');
    return { useAppStore, useSocialStore, useGroupsStore, runBootstrap, service };
  }

  beforeEach(() => {
    localStorage.clear();
    removeShell();
  });

  it("loads the profile and every feature's lists in parallel into the stores", async () => {
    const { useAppStore, useSocialStore, useGroupsStore, runBootstrap, service } = await setup({
      '/api/friends': { status: 200, data: { friends: [{ _id: 'f1', name: 'Can' }] } },
      '/api/groups': { status: 200, data: { myGroups: [{ _id: 'g1', groupName: 'G' }] } },
      '/api/user/profile': { status: 200, data: { user: { profileImage: 'uploads/n.png' } } },
    });
    await runBootstrap();
    const state = useAppStore.getState();
    expect(service.requests.map((r) => new URL(r.url).pathname).sort()).toEqual([
      '/api/friends',
      '/api/groups',
      '/api/user/profile',
    ]);
    expect(useSocialStore.getState().friends.map((f) => f.id)).toEqual(['f1']);
    expect(useGroupsStore.getState().myGroups.map((g) => g._id)).toEqual(['g1']);
    expect(state.user?.profileImage).toBe('uploads/n.png');
    expect(localStorage.getItem('velmora:frInboxSeen:v1:u1')).not.toBeNull();
  });

  it('keeps the previous lists for a part that failed', async () => {
    const { useAppStore, useSocialStore, runBootstrap } = await setup({
      '/api/groups': { status: 200, data: { myGroups: [] } },
    });
    useSocialStore.getState().setFriends([{ id: 'old', name: 'Old', email: '' }]);
    await runBootstrap();
    expect(useSocialStore.getState().friends.map((f) => f.id)).toEqual(['old']);
    expect(useAppStore.getState().user?.name).toBe('Ayşe');
  });

  it('drops answers that arrive after the user signed out', async () => {
    const { useSocialStore, runBootstrap } = await setup({
      '/api/friends': { status: 200, data: { friends: [{ _id: 'f1' }] } },
    });
    let wanted = true;
    const run = runBootstrap(() => wanted);
    wanted = false;
    await run;
    expect(useSocialStore.getState().friends).toEqual([]);
  });
});
