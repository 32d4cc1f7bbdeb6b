import { beforeEach, describe, expect, it, vi } from 'vitest';

/** The friends the lookup knows: going back selects a partner only while they are a friend. */
let friends: Array<{ id: string; name: string; email: string }> = [];

async function setup() {
  vi.resetModules();
  const { useAppStore } = await import('../store');
  const { createNavigationTracker, setNavigationFriendLookup } =
    await import('./navigationHistory');
  friends = [{ id: 'f1', name: 'Ece', email: '' }];
  setNavigationFriendLookup((id) => friends.find((f) => f.id === id) ?? null);
  const tracker = createNavigationTracker(useAppStore);
  const settle = () => new Promise<void>((resolve) => queueMicrotask(resolve));
  const view = () => {
    const s = useAppStore.getState();
    return [s.activePage, s.viewingUserId, s.selectedFriend?.id ?? null];
  };
  return { store: useAppStore, tracker, settle, view };
}

beforeEach(() => localStorage.clear());

describe('navigation history', () => {
  it('starts with the current view as its only entry', async () => {
    const { tracker } = await setup();
    expect(tracker.entries).toEqual([
      { activePage: 'home', viewingUserId: null, selectedGroupId: null, selectedFriendId: null },
    ]);
    expect(tracker.canGoBack()).toBe(false);
    expect(tracker.canGoForward()).toBe(false);
  });

  it('goes back from a profile to the friends page and forward to the profile again', async () => {
    const { store, tracker, settle, view } = await setup();
    store.getState().setActivePage('friends');
    await settle();
    store.getState().setViewingUserId('u7');
    await settle();

    tracker.back();
    expect(view()).toEqual(['friends', null, null]);
    await settle();
    expect(tracker.entries).toHaveLength(3);
    expect(tracker.canGoForward()).toBe(true);

    tracker.forward();
    expect(view()).toEqual(['friends', 'u7', null]);
    tracker.back();
    tracker.back();
    expect(view()).toEqual(['home', null, null]);
    expect(tracker.canGoBack()).toBe(false);
    tracker.back();
    expect(tracker.index).toBe(0);
  });

  it('drops the forward entries when navigating somewhere new after going back', async () => {
    const { store, tracker, settle } = await setup();
    for (const page of ['friends', 'groups', 'profile']) {
      store.getState().setActivePage(page);
      await settle();
    }
    tracker.back();
    tracker.back();
    await settle();
    store.getState().setActivePage('settings');
    await settle();
    expect(tracker.entries.map((e) => e.activePage)).toEqual(['home', 'friends', 'settings']);
    expect(tracker.canGoForward()).toBe(false);
  });

  it('records nothing when the shown page is chosen again', async () => {
    const { store, tracker, settle } = await setup();
    store.getState().setActivePage('friends');
    await settle();
    store.getState().setActivePage('friends');
    store.getState().setTheme('light');
    await settle();
    expect(tracker.entries).toHaveLength(2);
  });

  it('keeps one entry for updates made together and restores the selected friend', async () => {
    const { store, tracker, settle, view } = await setup();
    store.getState().setSelectedFriend({ id: 'f1', name: 'Ece', email: '' });
    store.getState().setActivePage('messages');
    await settle();
    store.getState().setSelectedFriend(null);
    store.getState().setActivePage('groups');
    await settle();
    expect(tracker.entries.map((e) => [e.activePage, e.selectedFriendId])).toEqual([
      ['home', null],
      ['messages', 'f1'],
      ['groups', null],
    ]);
    tracker.back();
    expect(view()).toEqual(['messages', null, 'f1']);
  });

  it('does not record a snapshot that only differs because a friend is gone', async () => {
    const { store, tracker, settle } = await setup();
    store.getState().setSelectedFriend({ id: 'f1', name: 'Ece', email: '' });
    store.getState().setActivePage('messages');
    await settle();
    store.getState().setActivePage('friends');
    await settle();
    friends = [];
    tracker.back();
    await settle();
    expect(store.getState().selectedFriend).toBeNull();
    expect(tracker.entries).toHaveLength(3);
    expect(tracker.canGoForward()).toBe(true);
  });

  it('applies a snapshot, picking the friend by id as text', async () => {
    vi.resetModules();
    const { useAppStore } = await import('../store');
    const { applyNavigationSnapshot, setNavigationFriendLookup } =
      await import('./navigationHistory');
    setNavigationFriendLookup((id) => (id === '7' ? { id: '7', name: 'Seven', email: '' } : null));
    applyNavigationSnapshot({
      activePage: 'messages',
      viewingUserId: null,
      selectedGroupId: 'g1',
      selectedFriendId: '7',
    });
    expect(useAppStore.getState()).toMatchObject({
      activePage: 'messages',
      selectedGroupId: 'g1',
      selectedFriend: { id: '7' },
    });
  });

  it('stops following the store once disposed', async () => {
    const { store, tracker, settle } = await setup();
    tracker.dispose();
    store.getState().setActivePage('friends');
    await settle();
    expect(tracker.entries).toHaveLength(1);
  });
});
