import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../core/api';
import { realtime } from '../core/realtime';
import { maybeNotifyFriendRequest } from '../core/shell';
import { countUnseenReceived, inboxStorageKey, initialFields, useAppStore } from '../core/store';
import { fakeAdapter } from '../core/testing/fakeHttp';
import {
  onFriendRemoved,
  onFriendRequestCancelled,
  onFriendRequestRejected,
  onNewFriendRequest,
  useFriendEvents,
} from './friendEvents';

vi.mock('../core/shell', async (original) => ({
  ...(await original<typeof import('../core/shell')>()),
  maybeNotifyFriendRequest: vi.fn(),
}));

const ME = 'me';
let serviceLists: Record<string, unknown[]>;

function unseen(): number {
  const state = useAppStore.getState();
  return countUnseenReceived(
    ME,
    state.friendRequestsReceived.map((entry) => entry._id),
  );
}

const request = (id: string, name = `User ${id}`) => ({ _id: id, name });

beforeEach(() => {
  localStorage.clear();
  useAppStore.setState({
    ...initialFields(),
    user: { _id: ME, name: 'Ben' },
    isAuthenticated: true,
  });
  serviceLists = {
    friends: [],
    friendRequestsReceived: [],
    friendRequestsSent: [],
    blockedUsers: [],
  };
  api.defaults.adapter = fakeAdapter((req) =>
    req.url.endsWith('/api/friends') ? { status: 200, data: serviceLists } : { status: 404 },
  ).adapter;
});
afterEach(() => vi.useRealTimers());

describe('unseen friend requests', () => {
  it('counts nothing before the first list load of an installation', async () => {
    useAppStore.getState().setSocialLists({ received: [request('a')], sent: [], blocked: [] });
    expect(unseen()).toBe(0);
    serviceLists.friendRequestsReceived = [request('a'), request('b')];
    await onFriendRemoved({});
    expect(localStorage.getItem(inboxStorageKey(ME))).toBe('[]');
    expect(unseen()).toBe(2);
  });

  it('adds a live request once, counts it, and forgets it only when marked seen', async () => {
    await onFriendRemoved({}); // first load creates the marker
    const version = useAppStore.getState().inboxVersion;
    serviceLists.friendRequestsReceived = [request('a', 'Ayla')];

    const pending = onNewFriendRequest({ from: { id: 'a', name: 'Ayla', picture: 'p.png' } });
    expect(useAppStore.getState().friendRequestsReceived).toEqual([
      { _id: 'a', name: 'Ayla', profileImage: 'p.png', picture: 'p.png' },
    ]);
    expect(useAppStore.getState().inboxVersion).toBeGreaterThan(version);
    expect(unseen()).toBe(1);
    await pending;

    // The same sender again: no duplicate, but still a notification and a reload.
    await onNewFriendRequest({ from: { id: 'a', email: 'a@x' } });
    expect(useAppStore.getState().friendRequestsReceived).toHaveLength(1);
    expect(maybeNotifyFriendRequest).toHaveBeenLastCalledWith('a@x', 'f-a');

    useAppStore.getState().markFriendInboxViewed();
    expect(unseen()).toBe(0);

    // A second request counts; the first one stays seen.
    serviceLists.friendRequestsReceived = [request('a'), request('b')];
    await onNewFriendRequest({ from: { id: 'b' } });
    expect(maybeNotifyFriendRequest).toHaveBeenLastCalledWith('Birisi', 'f-b');
    expect(unseen()).toBe(1);
  });

  it('treats a damaged marker as nothing seen and repairs it at the next marking', () => {
    localStorage.setItem(inboxStorageKey(ME), '{"not":"a list"}');
    useAppStore.getState().setSocialLists({
      received: [request('a'), request('b')],
      sent: [],
      blocked: [],
    });
    expect(unseen()).toBe(2);
    useAppStore.getState().markFriendInboxViewed();
    expect(JSON.parse(localStorage.getItem(inboxStorageKey(ME)) ?? '')).toEqual(['a', 'b']);
    expect(unseen()).toBe(0);
  });
});

describe('friend events', () => {
  it('a rejected request leaves the sent list at once and resets an open profile', async () => {
    useAppStore.setState({
      friendRequestsSent: [request('x'), request('y')],
      viewingUserId: 'x',
    });
    const pending = onFriendRequestRejected({ senderId: ME, receiverId: 'x' });
    expect(useAppStore.getState().friendRequestsSent.map((e) => e._id)).toEqual(['y']);
    expect(useAppStore.getState().oneShotViewingUserRelNoneId).toBe('x');
    await pending;
    expect(useAppStore.getState().friendRequestsSent).toEqual([]);
  });

  it('a removal closes the conversation with that friend and resets the open profile', async () => {
    useAppStore.setState({
      friends: [{ id: 'f', name: 'F', email: '' }],
      selectedFriend: { id: 'f', name: 'F', email: '' },
      messages: [{ _id: 'm1' }],
      viewingUserId: 'f',
    });
    await onFriendRemoved({ removedFriendId: 'f' });
    const state = useAppStore.getState();
    expect(state.selectedFriend).toBeNull();
    expect(state.messages).toEqual([]);
    expect(state.oneShotViewingUserRelNoneId).toBe('f');
    expect(state.friends).toEqual([]);
  });

  it('a withdrawn request is pruned at once and the lists reload shortly after', async () => {
    vi.useFakeTimers();
    useAppStore.setState({ friendRequestsReceived: [request('s')], viewingUserId: 's' });
    serviceLists.friendRequestsReceived = [request('late')];
    onFriendRequestCancelled({ senderId: 's', receiverId: ME });
    expect(useAppStore.getState().friendRequestsReceived).toEqual([]);
    expect(useAppStore.getState().oneShotViewingUserRelNoneId).toBe('s');
    await vi.advanceTimersByTimeAsync(150);
    expect(useAppStore.getState().friendRequestsReceived.map((e) => e._id)).toEqual(['late']);
  });

  it('the hook subscribes through the connection and unsubscribes on unmount', () => {
    const on = vi.spyOn(realtime, 'on');
    const off = vi.spyOn(realtime, 'off');
    const { unmount } = renderHook(() => useFriendEvents());
    const events = on.mock.calls.map(([event]) => event).sort();
    expect(events).toEqual([
      'friend-removed-update',
      'friend-request-accepted',
      'friend-request-cancelled-update',
      'friend-request-rejected',
      'new-friend-request',
    ]);
    act(() => unmount());
    expect(off.mock.calls.map(([event]) => event).sort()).toEqual(events);
  });
});
