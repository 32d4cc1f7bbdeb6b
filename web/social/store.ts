/**
 * The friends feature's state: the friend list, the three request lists and the number of
 * received requests not looked at yet. Cleared by a sign-out.
 */
import type { FriendRequestCancelledPayload, Wire } from '@velmora/contract';
import { exposeStoreForTests } from '../core/realtime';
import { create, onSignOut, useAppStore } from '../core/store';
import { idText, record, userIdOf } from '../core/wire';
import {
  countUnseenReceived,
  ensureInboxStorageKey,
  markAllCurrentReceivedViewed,
} from './inboxMarker';
import type { FriendEntry, SocialListEntry, SocialLists } from './types';

export interface SocialFields {
  friends: FriendEntry[];
  friendRequestsReceived: SocialListEntry[];
  friendRequestsSent: SocialListEntry[];
  blockedPeople: SocialListEntry[];
  /** Received requests the user has not looked at yet (the profile badges). */
  unseenRequests: number;
}

export interface SocialActions {
  setFriends: (friends: FriendEntry[]) => void;
  setSocialLists: (lists: SocialLists) => void;
  /** Drops a withdrawn request from whichever list holds it; nothing changes otherwise. */
  pruneAfterFriendRequestCancel: (
    payload: Wire<FriendRequestCancelledPayload> | null | undefined,
  ) => void;
  /** Every current received request counts as seen. */
  markFriendInboxViewed: () => void;
  /** Makes sure the seen-request marker exists for the user, then counts again. */
  refreshUnseen: () => void;
}

export type SocialState = SocialFields & SocialActions;

export function initialSocialFields(): SocialFields {
  return {
    friends: [],
    friendRequestsReceived: [],
    friendRequestsSent: [],
    blockedPeople: [],
    unseenRequests: 0,
  };
}

const ownId = () => userIdOf(useAppStore.getState().user).trim();

function unseenOf(received: readonly SocialListEntry[]): number {
  const userId = ownId();
  return userId
    ? countUnseenReceived(
        userId,
        received.map((entry) => String(entry._id)),
      )
    : 0;
}

export const useSocialStore = create<SocialState>()((set, get) => ({
  ...initialSocialFields(),
  setFriends: (friends) => set({ friends }),
  setSocialLists: ({ received, sent, blocked }) =>
    set({
      friendRequestsReceived: received,
      friendRequestsSent: sent,
      blockedPeople: blocked,
      unseenRequests: unseenOf(received),
    }),
  pruneAfterFriendRequestCancel: (payload) =>
    set((state) => {
      const body = record(payload);
      const senderId = idText(body.senderId) || idText(record(body.senderData).id);
      const receiverId = idText(body.receiverId);
      const received = senderId
        ? state.friendRequestsReceived.filter((entry) => String(entry._id) !== senderId)
        : state.friendRequestsReceived;
      const sent = receiverId
        ? state.friendRequestsSent.filter((entry) => String(entry._id) !== receiverId)
        : state.friendRequestsSent;
      if (
        received.length === state.friendRequestsReceived.length &&
        sent.length === state.friendRequestsSent.length
      ) {
        return state;
      }
      return {
        friendRequestsReceived: received,
        friendRequestsSent: sent,
        unseenRequests: unseenOf(received),
      };
    }),
  markFriendInboxViewed: () => {
    const userId = ownId();
    if (!userId) return;
    const received = get().friendRequestsReceived;
    markAllCurrentReceivedViewed(
      userId,
      received.map((entry) => String(entry._id)),
    );
    set({ unseenRequests: unseenOf(received) });
  },
  refreshUnseen: () => {
    const userId = ownId();
    if (userId) ensureInboxStorageKey(userId);
    const unseen = unseenOf(get().friendRequestsReceived);
    if (unseen !== get().unseenRequests) set({ unseenRequests: unseen });
  },
}));

onSignOut(() => useSocialStore.setState(initialSocialFields()));
exposeStoreForTests('social', useSocialStore);
