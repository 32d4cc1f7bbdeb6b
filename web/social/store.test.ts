import { beforeEach, describe, expect, it, vi } from 'vitest';

async function load() {
  vi.resetModules();
  const { useAppStore } = await import('../core/store');
  const { useSocialStore } = await import('./store');
  const marker = await import('./inboxMarker');
  return { useAppStore, useSocialStore, ...marker };
}

const alice = { _id: 'u1', name: 'Alice', isProfileComplete: true };

beforeEach(() => localStorage.clear());

describe('unseen friend requests', () => {
  it('marks the current received requests seen and counts what is left', async () => {
    const { useAppStore, useSocialStore, countUnseenReceived } = await load();
    useAppStore.getState().login(alice, 't');
    useSocialStore.getState().refreshUnseen();
    useSocialStore.getState().setSocialLists({
      received: [
        { _id: 'a', name: 'A' },
        { _id: 'b', name: 'B' },
      ],
      sent: [],
      blocked: [],
    });
    expect(useSocialStore.getState().unseenRequests).toBe(2);
    expect(countUnseenReceived('u1', ['a', 'b', 'c'])).toBe(3);
    useSocialStore.getState().markFriendInboxViewed();
    expect(countUnseenReceived('u1', ['a', 'b', 'c'])).toBe(1);
    expect(useSocialStore.getState().unseenRequests).toBe(0);
  });

  it('a sign-out empties the lists', async () => {
    const { useAppStore, useSocialStore } = await load();
    useAppStore.getState().login(alice, 't');
    useSocialStore.getState().setFriends([{ id: 'u2', name: 'Bob', email: '' }]);
    useSocialStore.getState().setSocialLists({
      received: [{ _id: 'u3', name: 'C' }],
      sent: [],
      blocked: [],
    });
    useAppStore.getState().logout();
    expect(useSocialStore.getState()).toMatchObject({
      friends: [],
      friendRequestsReceived: [],
      unseenRequests: 0,
    });
  });
});

describe('pruneAfterFriendRequestCancel', () => {
  const received = [
    { _id: '1', name: 'One' },
    { _id: '2', name: 'Two' },
  ];
  const sent = [
    { _id: '3', name: 'Three' },
    { _id: '4', name: 'Four' },
  ];

  const cases: Array<[string, unknown, string[], string[]]> = [
    ['sender id', { senderId: '1' }, ['2'], ['3', '4']],
    ['sender data id, as text', { senderData: { id: 2 } }, ['1'], ['3', '4']],
    ['senderId before senderData', { senderId: '1', senderData: { id: '2' } }, ['2'], ['3', '4']],
    ['receiver id', { receiverId: '4' }, ['1', '2'], ['3']],
    ['both', { senderId: '2', receiverId: 3 }, ['1'], ['4']],
  ];

  it.each(cases)('%s', async (_name, payload, keptReceived, keptSent) => {
    const { useSocialStore } = await load();
    useSocialStore.getState().setSocialLists({ received, sent, blocked: [] });
    useSocialStore.getState().pruneAfterFriendRequestCancel(payload as never);
    const state = useSocialStore.getState();
    expect(state.friendRequestsReceived.map((e) => e._id)).toEqual(keptReceived);
    expect(state.friendRequestsSent.map((e) => e._id)).toEqual(keptSent);
  });

  it.each([[{}], [null], [{ senderId: 'nobody', receiverId: 'nobody' }]])(
    'changes nothing and notifies nobody for %j',
    async (payload) => {
      const { useSocialStore } = await load();
      useSocialStore.getState().setSocialLists({ received, sent, blocked: [] });
      const before = useSocialStore.getState();
      const listener = vi.fn();
      useSocialStore.subscribe(listener);
      useSocialStore.getState().pruneAfterFriendRequestCancel(payload as never);
      expect(useSocialStore.getState()).toBe(before);
      expect(listener).not.toHaveBeenCalled();
    },
  );
});
