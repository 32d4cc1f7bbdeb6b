/**
 * The friend events: those handled while the main layout is shown keep the four lists, the open
 * profile and the open conversation in step; the application-level ones (for as long as the
 * connection exists) reload the lists and keep a friend's last-seen time.
 */
import type {
  FriendRemovedPayload,
  FriendRequestAnswerPayload,
  FriendRequestCancelledPayload,
  NewFriendRequestPayload,
  UserStatusChangePayload,
  Wire,
} from '@velmora/contract';
import { realtime, useRealtimeEvent } from '../core/realtime';
import { maybeNotifyFriendRequest } from '../core/shell';
import { useAppStore } from '../core/store';
import { idText, nonEmptyText, record, userIdOf, wire } from '../core/wire';
import { reloadFriendLists } from './friendLists';
import { socialEvents } from './socialEvents';
import { useSocialStore } from './store';

export const CANCEL_RELOAD_DELAY_MS = 150;

function nonBlank(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value : undefined;
}

function ownId(): string {
  return userIdOf(useAppStore.getState().user);
}

/** Tells an open profile of `userId` that the relationship is now "none". */
function signalNoneIfViewing(userId: string): void {
  if (userId && useAppStore.getState().viewingUserId === userId) {
    socialEvents.emit('relationship-none', userId);
  }
}

export function onNewFriendRequest(payload: Wire<NewFriendRequestPayload>): Promise<void> {
  const from = wire<NewFriendRequestPayload['from']>(payload.from);
  const id = idText(from._id) || idText(from.id);
  if (id) {
    useSocialStore.setState((state) => {
      if (state.friendRequestsReceived.some((entry) => String(entry._id) === id)) return state;
      const image = nonBlank(from.profileImage) ?? nonBlank(from.picture);
      return {
        friendRequestsReceived: [
          ...state.friendRequestsReceived,
          {
            _id: id,
            name: nonBlank(from.name) ?? 'İsimsiz',
            ...(typeof from.email === 'string' ? { email: from.email } : {}),
            ...(image ? { profileImage: image } : {}),
            ...(typeof from.picture === 'string' ? { picture: from.picture } : {}),
          },
        ],
      };
    });
    useSocialStore.getState().refreshUnseen();
  }
  maybeNotifyFriendRequest(
    nonBlank(from.name) ?? nonBlank(from.email) ?? 'Birisi',
    `f-${id || 'x'}`,
  );
  return reloadFriendLists();
}

export function onFriendRemoved(payload: Wire<FriendRemovedPayload>): Promise<void> {
  const removed = idText(payload.removedFriendId);
  if (removed) {
    signalNoneIfViewing(removed);
    const { selectedFriend, setSelectedFriend } = useAppStore.getState();
    if (selectedFriend && String(selectedFriend.id) === removed) setSelectedFriend(null);
  }
  return reloadFriendLists();
}

export function onFriendRequestCancelled(payload: Wire<FriendRequestCancelledPayload>): void {
  const me = ownId();
  const sender = idText(payload.senderId) || idText(record(payload.senderData).id);
  const receiver = idText(payload.receiverId);
  if (me && sender && receiver) {
    if (me === receiver) signalNoneIfViewing(sender);
    if (me === sender) signalNoneIfViewing(receiver);
  }
  useSocialStore.getState().pruneAfterFriendRequestCancel(payload);
  useSocialStore.getState().refreshUnseen();
  // The service may still be finishing the change when the event arrives.
  setTimeout(() => void reloadFriendLists(), CANCEL_RELOAD_DELAY_MS);
}

export function onFriendRequestAccepted(payload: Wire<FriendRequestAnswerPayload>): Promise<void> {
  const me = ownId();
  if (me && (idText(payload.senderId) === me || idText(payload.receiverId) === me)) {
    return reloadFriendLists();
  }
  return Promise.resolve();
}

/**
 * "friend-request-rejected" reaches the request's sender: the rejected request leaves the list it
 * is in at once (sent for the sender, received for the receiver); the reload confirms it.
 */
export function onFriendRequestRejected(payload: Wire<FriendRequestAnswerPayload>): Promise<void> {
  const me = ownId();
  const sender = idText(payload.senderId);
  const receiver = idText(payload.receiverId);
  const involved = me !== '' && (sender === me || receiver === me);
  if (sender && receiver && involved) {
    const other = sender === me ? receiver : sender;
    signalNoneIfViewing(other);
    const key = sender === me ? 'friendRequestsSent' : 'friendRequestsReceived';
    useSocialStore.setState((state) => {
      const kept = state[key].filter((entry) => String(entry._id) !== other);
      return kept.length === state[key].length ? state : { [key]: kept };
    });
    useSocialStore.getState().refreshUnseen();
  }
  return involved ? reloadFriendLists() : Promise.resolve();
}

/** A friend going offline: the last-seen text starts from the time the service gives. */
export function onFriendPresence(payload: Wire<UserStatusChangePayload>): void {
  const id = idText(payload.userId);
  const lastSeen = nonEmptyText(payload.lastSeen);
  if (!id || payload.isOnline !== false || !lastSeen) return;
  const { friends, setFriends } = useSocialStore.getState();
  if (friends.some((f) => String(f.id) === id && f.lastSeen !== lastSeen)) {
    setFriends(friends.map((f) => (String(f.id) === id ? { ...f, lastSeen } : f)));
  }
}

/** Application-level: the lists changed elsewhere (another device, the other user). */
export function installFriendListHandlers(): () => void {
  const reload = () => void reloadFriendLists();
  const off = [
    realtime.on('friend-request-accepted-update', reload),
    realtime.on('friend-request-rejected-update', reload),
    realtime.on('user-blocked-update', reload),
    realtime.on('user-unblocked-update', reload),
    realtime.on('user-status-change', onFriendPresence),
  ];
  return () => off.forEach((unsubscribe) => unsubscribe());
}

/** Subscribes the friend events for as long as the calling component is mounted. */
export function useFriendEvents(): void {
  useRealtimeEvent('new-friend-request', (payload) => void onNewFriendRequest(payload));
  useRealtimeEvent('friend-removed-update', (payload) => void onFriendRemoved(payload));
  useRealtimeEvent('friend-request-cancelled-update', onFriendRequestCancelled);
  useRealtimeEvent('friend-request-accepted', (payload) => void onFriendRequestAccepted(payload));
  useRealtimeEvent('friend-request-rejected', (payload) => void onFriendRequestRejected(payload));
}
