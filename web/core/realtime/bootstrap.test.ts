import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeAdapter, type Reply } from '../testing/fakeHttp';
import { removeShell } from '../testing/fakeShell';
import { friendListsOf, groupListsOf, userWithProfile } from './bootstrap';

describe('friend lists', () => {
  it('maps every list, with fallbacks for missing members', () => {
    const { friends, lists } = friendListsOf({
      friends: [
        { _id: 'f1', name: 'Ayşe', email: 'a@x', picture: 'g.png', lastSeen: 'T', status: 'away' },
        { id: 7, profileImage: 'uploads/p.png', picture: 'g.png' },
        'not an object',
      ],
      friendRequestsReceived: [{ id: 9, name: 'Can', picture: 'c.png' }],
      friendRequestsSent: [{ _id: 's1', profileImage: 'uploads/s.png', email: 's@x' }],
      blockedUsers: [{ _id: 'b1', name: 'Bora' }],
    });
    expect(friends).toEqual([
      {
        id: 'f1',
        name: 'Ayşe',
        email: 'a@x',
        profileImage: 'g.png',
        lastSeen: 'T',
        status: 'away',
      },
      { id: '7', name: 'İsimsiz', email: '', profileImage: 'uploads/p.png' },
      { id: '', name: 'İsimsiz', email: '' },
    ]);
    expect(lists).toEqual({
      received: [{ _id: '9', name: 'Can', profileImage: 'c.png', picture: 'c.png' }],
      sent: [{ _id: 's1', name: 'İsimsiz', email: 's@x', profileImage: 'uploads/s.png' }],
      blocked: [{ _id: 'b1', name: 'Bora' }],
    });
  });

  it('takes a bare list as the friends and leaves the other lists empty', () => {
    const { friends, lists } = friendListsOf([{ _id: 'f1', name: 'A' }]);
    expect(friends.map((f) => f.id)).toEqual(['f1']);
    expect(lists).toEqual({ received: [], sent: [], blocked: [] });
  });

  it.each([[null], ['text'], [{ friends: 'nope' }]])('survives %j', (body) => {
    expect(friendListsOf(body).friends).toEqual([]);
  });
});

describe('group lists', () => {
  it('maps summaries with image and member count fallbacks', () => {
    const { mine, open } = groupListsOf({
      myGroups: [
        { _id: 'g1', groupName: 'Kulüp', image: 'i.png', isOpen: true, members: [1, 2, 3] },
        { _id: 'g2', groupName: 'B', groupImage: 'gi.png', memberCount: 12, creator: 'u1' },
      ],
      publicGroups: [{ _id: 'g3', groupName: 'C', groupDescription: 'desc', isOpen: 'yes' }],
    });
    expect(mine).toEqual([
      { _id: 'g1', groupName: 'Kulüp', groupImage: 'i.png', isOpen: true, memberCount: 3 },
      {
        _id: 'g2',
        groupName: 'B',
        groupImage: 'gi.png',
        isOpen: false,
        memberCount: 12,
        creator: 'u1',
      },
    ]);
    expect(open).toEqual([
      { _id: 'g3', groupName: 'C', groupDescription: 'desc', isOpen: false, memberCount: 0 },
    ]);
  });
});

describe('profile answer', () => {
  const user = { _id: 'u1', name: 'Ayşe', profileImage: 'uploads/a.png', picture: 'g.png' };
  const cases: Array<[string, unknown, Record<string, unknown> | null]> = [
    ['same values change nothing', { user: { ...user } }, null],
    ['null image clears it', { user: { profileImage: null } }, { profileImage: undefined }],
    ['empty picture is taken as it is', { picture: '' }, { picture: '' }],
    ['new name is taken', { user: { name: 'Ayşe Y' } }, { name: 'Ayşe Y' }],
    ['empty name is ignored', { user: { name: '' } }, null],
    ['absent members are kept', { user: { email: 'x' } }, null],
  ];
  it.each(cases)('%s', (_name, body, change) => {
    const result = userWithProfile(user, body);
    expect(result).toEqual(change === null ? null : { ...user, ...change });
  });
});

describe('runBootstrap', () => {
  async function setup(replies: Record<string, Reply>) {
    vi.resetModules();
    const { useAppStore } = await import('../store');
    const { api } = await import('../api');
    const { runBootstrap } = await import('./bootstrap');
    const service = fakeAdapter((request) => {
      const path = new URL(request.url).pathname;
      return replies[path] ?? { status: 500, data: { error: 'boom' } };
    });
    api.defaults.adapter = service.adapter;
    useAppStore.getState().login({ _id: 'u1', name: 'Ayşe', isProfileComplete: true }, 't');
    return { useAppStore, runBootstrap, service };
  }

  beforeEach(() => {
    localStorage.clear();
    removeShell();
  });

  it('loads the three answers in parallel into the store', async () => {
    const { useAppStore, runBootstrap, service } = await setup({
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
    expect(state.friends.map((f) => f.id)).toEqual(['f1']);
    expect(state.myGroups.map((g) => g._id)).toEqual(['g1']);
    expect(state.user?.profileImage).toBe('uploads/n.png');
    expect(state.inboxVersion).toBe(1);
    expect(localStorage.getItem('velmora:frInboxSeen:v1:u1')).not.toBeNull();
  });

  it('keeps the previous lists for a part that failed', async () => {
    const { useAppStore, runBootstrap } = await setup({
      '/api/groups': { status: 200, data: { myGroups: [] } },
    });
    useAppStore.getState().setFriends([{ id: 'old', name: 'Old', email: '' }]);
    await runBootstrap();
    expect(useAppStore.getState().friends.map((f) => f.id)).toEqual(['old']);
    expect(useAppStore.getState().user?.name).toBe('Ayşe');
  });

  it('drops answers that arrive after the user signed out', async () => {
    const { useAppStore, runBootstrap } = await setup({
      '/api/friends': { status: 200, data: { friends: [{ _id: 'f1' }] } },
    });
    let wanted = true;
    const run = runBootstrap(() => wanted);
    wanted = false;
    await run;
    expect(useAppStore.getState().friends).toEqual([]);
  });
});
