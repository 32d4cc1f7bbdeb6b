/**
 * The four friend lists: GET "/api/friends" mapped into the store, at bootstrap, after every
 * change and on the events that say the lists changed elsewhere.
 */
import type { FriendEntryAnswer, FriendsAnswer, SocialListEntryAnswer } from '@velmora/contract';
import { api } from '../core/api';
import { list, nonEmptyText, userIdOf, wire } from '../core/wire';
import { useSocialStore } from './store';
import type { FriendEntry, SocialListEntry, SocialLists } from './types';

const UNNAMED = 'İsimsiz';

export function friendEntryOf(value: unknown): FriendEntry {
  const entry = wire<FriendEntryAnswer>(value);
  const friend: FriendEntry = {
    id: userIdOf(entry),
    name: nonEmptyText(entry.name) ?? UNNAMED,
    email: nonEmptyText(entry.email) ?? '',
  };
  const image = nonEmptyText(entry.profileImage) ?? nonEmptyText(entry.picture);
  if (image) friend.profileImage = image;
  if (typeof entry.lastSeen === 'string') friend.lastSeen = entry.lastSeen;
  if (typeof entry.status === 'string') friend.status = entry.status;
  return friend;
}

export function socialEntryOf(value: unknown): SocialListEntry {
  const entry = wire<SocialListEntryAnswer & { id: string }>(value);
  const social: SocialListEntry = {
    _id: userIdOf(entry),
    name: nonEmptyText(entry.name) ?? UNNAMED,
  };
  if (typeof entry.email === 'string') social.email = entry.email;
  const image = nonEmptyText(entry.profileImage) ?? nonEmptyText(entry.picture);
  if (image) social.profileImage = image;
  if (typeof entry.picture === 'string') social.picture = entry.picture;
  return social;
}

/** The friend list and the three request lists of a GET "/api/friends" answer. */
export function friendListsOf(body: unknown): { friends: FriendEntry[]; lists: SocialLists } {
  const answer = wire<FriendsAnswer>(body);
  const friends = Array.isArray(body) ? body : list(answer.friends);
  return {
    friends: friends.map(friendEntryOf),
    lists: {
      received: list(answer.friendRequestsReceived).map(socialEntryOf),
      sent: list(answer.friendRequestsSent).map(socialEntryOf),
      blocked: list(answer.blockedUsers).map(socialEntryOf),
    },
  };
}

function applyFriendLists(body: unknown): void {
  const { friends, lists } = friendListsOf(body);
  const store = useSocialStore.getState();
  store.setFriends(friends);
  store.setSocialLists(lists);
  store.refreshUnseen();
}

/**
 * GET "/api/friends" into the store; failures leave the lists as they were. `stillWanted` drops
 * an answer that arrives after a sign-out.
 */
export async function reloadFriendLists(stillWanted: () => boolean = () => true): Promise<void> {
  let body: unknown;
  try {
    body = (await api.get('/api/friends')).data;
  } catch {
    return;
  }
  if (stillWanted()) applyFriendLists(body);
}
