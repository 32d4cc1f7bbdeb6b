/**
 * The data load that follows opening the connection: friends, groups and profile in parallel,
 * each answer mapped into the store on its own.
 */
import { api } from '../api';
import { ensureInboxStorageKey, useAppStore, type SocialLists } from '../store';
import {
  userIdOf,
  type FriendEntry,
  type GroupSummary,
  type SocialListEntry,
  type UserRecord,
} from '../types';

const UNNAMED = 'İsimsiz';

type Json = Record<string, unknown>;

function record(value: unknown): Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Json)
    : {};
}

function list(value: unknown): Json[] {
  return Array.isArray(value) ? value.map(record) : [];
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value ? value : undefined;
}

function idText(entry: Json): string {
  return userIdOf(entry as { _id?: unknown; id?: unknown });
}

export function friendEntryOf(entry: Json): FriendEntry {
  const friend: FriendEntry = {
    id: idText(entry),
    name: text(entry.name) ?? UNNAMED,
    email: text(entry.email) ?? '',
  };
  const image = text(entry.profileImage) ?? text(entry.picture);
  if (image) friend.profileImage = image;
  if (typeof entry.lastSeen === 'string') friend.lastSeen = entry.lastSeen;
  if (typeof entry.status === 'string') friend.status = entry.status;
  return friend;
}

export function socialEntryOf(entry: Json): SocialListEntry {
  const social: SocialListEntry = { _id: idText(entry), name: text(entry.name) ?? UNNAMED };
  if (typeof entry.email === 'string') social.email = entry.email;
  const image = text(entry.profileImage) ?? text(entry.picture);
  if (image) social.profileImage = image;
  if (typeof entry.picture === 'string') social.picture = entry.picture;
  return social;
}

/** The friend list and the three request lists of a GET "/api/friends" answer. */
export function friendListsOf(body: unknown): { friends: FriendEntry[]; lists: SocialLists } {
  const answer = record(body);
  const friends = Array.isArray(body) ? list(body) : list(answer.friends);
  return {
    friends: friends.map(friendEntryOf),
    lists: {
      received: list(answer.friendRequestsReceived).map(socialEntryOf),
      sent: list(answer.friendRequestsSent).map(socialEntryOf),
      blocked: list(answer.blockedUsers).map(socialEntryOf),
    },
  };
}

export function groupSummaryOf(entry: Json): GroupSummary {
  const memberCount =
    typeof entry.memberCount === 'number'
      ? entry.memberCount
      : Array.isArray(entry.members)
        ? entry.members.length
        : 0;
  const summary: GroupSummary = {
    _id: idText(entry),
    groupName: typeof entry.groupName === 'string' ? entry.groupName : '',
    isOpen: entry.isOpen === true,
    memberCount,
  };
  if (typeof entry.groupDescription === 'string') summary.groupDescription = entry.groupDescription;
  const image = text(entry.groupImage) ?? text(entry.image);
  if (image) summary.groupImage = image;
  if (entry.creator !== undefined) summary.creator = entry.creator;
  return summary;
}

export function groupListsOf(body: unknown): { mine: GroupSummary[]; open: GroupSummary[] } {
  const answer = record(body);
  return {
    mine: list(answer.myGroups).map(groupSummaryOf),
    open: list(answer.publicGroups).map(groupSummaryOf),
  };
}

/**
 * The stored user updated from a profile answer: the picture members whenever the answer has
 * them (empty or null included), the name when not empty. Null when nothing changed.
 */
export function userWithProfile(user: UserRecord, body: unknown): UserRecord | null {
  const answer = record(body);
  const profile = 'user' in answer ? record(answer.user) : answer;
  const next: UserRecord = { ...user };
  let changed = false;
  for (const key of ['profileImage', 'picture'] as const) {
    if (!(key in profile)) continue;
    const value = profile[key];
    const normalized = typeof value === 'string' ? value : undefined;
    if (normalized !== user[key]) {
      next[key] = normalized;
      changed = true;
    }
  }
  const name = text(profile.name);
  if (name !== undefined && name !== user.name) {
    next.name = name;
    changed = true;
  }
  return changed ? next : null;
}

function applyFriendLists(body: unknown): void {
  const { friends, lists } = friendListsOf(body);
  const store = useAppStore.getState();
  store.setFriends(friends);
  store.setSocialLists(lists);
  const ownId = userIdOf(useAppStore.getState().user);
  if (ownId) ensureInboxStorageKey(ownId);
  useAppStore.getState().bumpInbox();
}

/** GET "/api/friends" into the store; failures leave the lists as they were. */
export async function reloadFriendLists(): Promise<void> {
  try {
    const response = await api.get('/api/friends');
    applyFriendLists(response.data);
  } catch {
    // The previous lists stay.
  }
}

async function answerOf(path: string): Promise<unknown> {
  try {
    return (await api.get(path)).data;
  } catch {
    return undefined;
  }
}

/** Runs the three loads in parallel; `stillWanted` drops answers that arrive after a sign-out. */
export async function runBootstrap(stillWanted: () => boolean = () => true): Promise<void> {
  try {
    const [friends, groups, profile] = await Promise.all([
      answerOf('/api/friends'),
      answerOf('/api/groups'),
      answerOf('/api/user/profile'),
    ]);
    if (!stillWanted()) return;
    if (friends !== undefined) applyFriendLists(friends);
    if (groups !== undefined) {
      const { mine, open } = groupListsOf(groups);
      useAppStore.getState().setMyGroups(mine);
      useAppStore.getState().setPublicGroups(open);
    }
    const user = useAppStore.getState().user;
    if (profile !== undefined && user) {
      const updated = userWithProfile(user, profile);
      if (updated) useAppStore.getState().setUser(updated);
    }
  } catch (error) {
    console.error('App bootstrap fetch error:', error);
  }
}
