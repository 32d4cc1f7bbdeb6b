import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../core/api';
import { realtime } from '../core/realtime';
import { maybeNotifyFriendRequest } from '../core/shell';
import { initialFields, useAppStore } from '../core/store';
import { fakeAdapter } from '../core/testing/fakeHttp';
import {
  onFriendPresence,
  onFriendRemoved,
  onFriendRequestCancelled,
  onFriendRequestRejected,
  onNewFriendRequest,
  useFriendEvents,
} from './friendEvents';
import { countUnseenReceived, inboxStorageKey } from './inboxMarker';
import { socialEvents } from './socialEvents';
import { initialSocialFields, useSocialStore } from './store';

vi.mock('../core/shell', async (original) => ({
  ...(await original<typeof import('../core/shell')>()),
  maybeNotifyFriendRequest: vi.fn(),
}));

const ME = 'me';
let serviceLists: Record<string, unknown[]>;

function unseen(): number {
  const state = useSocialStore.getState();
  return countUnseenReceived(
    ME,
    state.friendRequestsReceived.map((entry) => entry._id),
  );
}

/** The users whose open profile was told "the relationship is none". */
const relationshipNone: string[] = [];
socialEvents.on('relationship-none', (id) => relationshipNone.push(id));

const request = (id: string, name = `User ${id}`) => ({ _id: id, name });

beforeEach(() => {
  localStorage.clear();
  useAppStore.setState({
    ...initialFields(),
    user: { _id: ME, name: 'Ben' },
    isAuthenticated: true,
  });
  useSocialStore.setState(initialSocialFields());
  relationshipNone.length = 0;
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
    useSocialStore.getState().setSocialLists({ received: [request('a')], sent: [], blocked: [] });
    expect(unseen()).toBe(0);
    expect(useSocialStore.getState().unseenRequests).toBe(0);
    serviceLists.friendRequestsReceived = [request('a'), request('b')];
    await onFriendRemoved({});
    expect(localStorage.getItem(inboxStorageKey(ME))).toBe('[]');
    expect(unseen()).toBe(2);
    expect(useSocialStore.getState().unseenRequests).toBe(2);
  });

  it('adds a live request once, counts it, and forgets it only when marked seen', async () => {
    await onFriendRemoved({}); // first load creates the marker
    serviceLists.friendRequestsReceived = [request('a', 'Ayla')];

    const pending = onNewFriendRequest({ from: { id: 'a', name: 'Ayla', picture: 'p.png' } });
    expect(useSocialStore.getState().friendRequestsReceived).toEqual([
      { _id: 'a', name: 'Ayla', profileImage: 'p.png', picture: 'p.png' },
    ]);
    expect(useSocialStore.getState().unseenRequests).toBe(1);
    expect(unseen()).toBe(1);
    await pending;

    // The same sender again: no duplicate, but still a notification and a reload.
    await onNewFriendRequest({ from: { id: 'a', email: 'a@x' } });
    expect(useSocialStore.getState().friendRequestsReceived).toHaveLength(1);
    expect(maybeNotifyFriendRequest).toHaveBeenLastCalledWith('a@x', 'f-a');

    useSocialStore.getState().markFriendInboxViewed();
    expect(unseen()).toBe(0);

    // A second request counts; the first one stays seen.
    serviceLists.friendRequestsReceived = [request('a'), request('b')];
    await onNewFriendRequest({ from: { id: 'b' } });
    expect(maybeNotifyFriendRequest).toHaveBeenLastCalledWith('Birisi', 'f-b');
    expect(unseen()).toBe(1);
  });

  it('treats a damaged marker as nothing seen and repairs it at the next marking', () => {
    localStorage.setItem(inboxStorageKey(ME), '{"not":"a list"}');
    useSocialStore.getState().setSocialLists({
      received: [request('a'), request('b')],
      sent: [],
      blocked: [],
    });
    expect(unseen()).toBe(2);
    useSocialStore.getState().markFriendInboxViewed();
    expect(JSON.parse(localStorage.getItem(inboxStorageKey(ME)) ?? '')).toEqual(['a', 'b']);
    expect(unseen()).toBe(0);
  });
});

describe('friend events', () => {
  it('a rejected request leaves the sent list at once and resets an open profile', async () => {
    useSocialStore.setState({ friendRequestsSent: [request('x'), request('y')] });
    useAppStore.setState({ viewingUserId: 'x' });
    const pending = onFriendRequestRejected({ senderId: ME, receiverId: 'x' });
    expect(useSocialStore.getState().friendRequestsSent.map((e) => e._id)).toEqual(['y']);
    expect(relationshipNone).toEqual(['x']);
    await pending;
    expect(useSocialStore.getState().friendRequestsSent).toEqual([]);
  });

  it('a removal closes the conversation with that friend and resets the open profile', async () => {
    useSocialStore.setState({ friends: [{ id: 'f', name: 'F', email: '' }] });
    useAppStore.setState({
      selectedFriend: { id: 'f', name: 'F', email: '' },
      viewingUserId: 'f',
    });
    await onFriendRemoved({ removedFriendId: 'f' });
    expect(useAppStore.getState().selectedFriend).toBeNull();
    expect(relationshipNone).toEqual(['f']);
    expect(useSocialStore.getState().friends).toEqual([]);
  });

  it('a withdrawn request is pruned at once and the lists reload shortly after', async () => {
    vi.useFakeTimers();
    useSocialStore.setState({ friendRequestsReceived: [request('s')] });
    useAppStore.setState({ viewingUserId: 's' });
    serviceLists.friendRequestsReceived = [request('late')];
    onFriendRequestCancelled({ senderId: 's', receiverId: ME });
    expect(useSocialStore.getState().friendRequestsReceived).toEqual([]);
    expect(relationshipNone).toEqual(['s']);
    await vi.advanceTimersByTimeAsync(150);
    expect(useSocialStore.getState().friendRequestsReceived.map((e) => e._id)).toEqual(['late']);
  });

  it('a friend going offline keeps the last-seen time the service gives', () => {
    useSocialStore.setState({ friends: [{ id: 'f1', name: 'Ece', email: '' }] });
    onFriendPresence({ userId: 'f1', isOnline: true, status: 'away' });
    onFriendPresence({ userId: 'f1', isOnline: false });
    expect(useSocialStore.getState().friends[0].lastSeen).toBeUndefined();
    onFriendPresence({ userId: 'f1', isOnline: false, lastSeen: '2024-06-01T10:00:00Z' });
    expect(useSocialStore.getState().friends[0].lastSeen).toBe('2024-06-01T10:00:00Z');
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
