/**
 * The friend events handled while the main layout is shown (that is, while the connection
 * exists): they keep the four lists, the open profile and the open conversation in step.
 */
import { reloadFriendLists, useRealtimeEvent } from '../core/realtime';
import { maybeNotifyFriendRequest } from '../core/shell';
import { ensureInboxStorageKey, useAppStore, type FriendRequestCancelPayload } from '../core/store';
import { userIdOf } from '../core/types';

export const CANCEL_RELOAD_DELAY_MS = 150;

type Json = Record<string, unknown>;

function record(value: unknown): Json {
  return typeof value === 'object' && value !== null ? (value as Json) : {};
}

function idText(value: unknown): string {
  return value === undefined || value === null || value === '' ? '' : String(value);
}

function nonEmpty(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value : undefined;
}

function ownId(): string {
  return userIdOf(useAppStore.getState().user);
}

/** Tells an open profile of `userId` that the relationship is now "none". */
function signalNoneIfViewing(userId: string): void {
  const state = useAppStore.getState();
  if (userId && state.viewingUserId === userId) state.setOneShotViewingUserRelNone(userId);
}

export function onNewFriendRequest(payload: unknown): Promise<void> {
  const from = record(record(payload).from);
  const id = idText(from._id ?? from.id);
  if (id) {
    useAppStore.setState((state) => {
      if (state.friendRequestsReceived.some((entry) => String(entry._id) === id)) return state;
      const image = nonEmpty(from.profileImage) ?? nonEmpty(from.picture);
      return {
        friendRequestsReceived: [
          ...state.friendRequestsReceived,
          {
            _id: id,
            name: nonEmpty(from.name) ?? 'İsimsiz',
            ...(typeof from.email === 'string' ? { email: from.email } : {}),
            ...(image ? { profileImage: image } : {}),
            ...(typeof from.picture === 'string' ? { picture: from.picture } : {}),
          },
        ],
        inboxVersion: state.inboxVersion + 1,
      };
    });
  }
  maybeNotifyFriendRequest(
    nonEmpty(from.name) ?? nonEmpty(from.email) ?? 'Birisi',
    `f-${id || 'x'}`,
  );
  return reloadFriendLists();
}

export function onFriendRemoved(payload: unknown): Promise<void> {
  const removed = idText(record(payload).removedFriendId);
  if (removed) {
    signalNoneIfViewing(removed);
    const state = useAppStore.getState();
    if (state.selectedFriend && String(state.selectedFriend.id) === removed) {
      useAppStore.setState({ selectedFriend: null, messages: [] });
    }
  }
  return reloadFriendLists();
}

export function onFriendRequestCancelled(payload: unknown): void {
  const body = record(payload);
  const me = ownId();
  const sender = idText(body.senderId ?? record(body.senderData).id);
  const receiver = idText(body.receiverId);
  if (me && sender && receiver) {
    if (me === receiver) signalNoneIfViewing(sender);
    if (me === sender) signalNoneIfViewing(receiver);
  }
  useAppStore.getState().pruneAfterFriendRequestCancel(body as FriendRequestCancelPayload);
  if (me) ensureInboxStorageKey(me);
  // The service may still be finishing the change when the event arrives.
  setTimeout(() => void reloadFriendLists(), CANCEL_RELOAD_DELAY_MS);
}

export function onFriendRequestAccepted(payload: unknown): Promise<void> {
  const body = record(payload);
  const me = ownId();
  if (me && (idText(body.senderId) === me || idText(body.receiverId) === me)) {
    return reloadFriendLists();
  }
  return Promise.resolve();
}

/**
 * "friend-request-rejected" reaches the request's sender: the rejected request leaves the list it
 * is in at once (sent for the sender, received for the receiver); the reload confirms it.
 */
export function onFriendRequestRejected(payload: unknown): Promise<void> {
  const body = record(payload);
  const me = ownId();
  const sender = idText(body.senderId);
  const receiver = idText(body.receiverId);
  const involved = me !== '' && (sender === me || receiver === me);
  if (sender && receiver && involved) {
    const other = sender === me ? receiver : sender;
    signalNoneIfViewing(other);
    useAppStore.setState((state) => {
      const key = sender === me ? 'friendRequestsSent' : 'friendRequestsReceived';
      const kept = state[key].filter((entry) => String(entry._id) !== other);
      if (kept.length === state[key].length) return state;
      return { [key]: kept, inboxVersion: state.inboxVersion + 1 };
    });
  }
  return involved ? reloadFriendLists() : Promise.resolve();
}

/** Subscribes the friend events for as long as the calling component is mounted. */
export function useFriendEvents(): void {
  useRealtimeEvent('new-friend-request', (payload) => void onNewFriendRequest(payload));
  useRealtimeEvent('friend-removed-update', (payload) => void onFriendRemoved(payload));
  useRealtimeEvent('friend-request-cancelled-update', onFriendRequestCancelled);
  useRealtimeEvent(
    'friend-request-accepted',
    (payload) => void onFriendRequestAccepted(payload),
  );
  useRealtimeEvent(
    'friend-request-rejected',
    (payload) => void onFriendRequestRejected(payload),
  );
}
