/**
 * What the sidebar's rows and menus do. Failed removals, blocks and group leaves are silent and
 * leave the lists unchanged.
 */
import { api } from '../../api';
import { useAppStore } from '../../store';
import type { FriendEntry } from '../../types';

async function endRelationship(path: '/api/friends/remove' | '/api/friends/block', id: string) {
  try {
    await api.post(path, { userId: id });
  } catch {
    return;
  }
  const state = useAppStore.getState();
  state.setFriends(state.friends.filter((f) => String(f.id) !== id));
  if (state.selectedFriend && String(state.selectedFriend.id) === id) state.setSelectedFriend(null);
}

export function removeFriend(id: string): Promise<void> {
  return endRelationship('/api/friends/remove', id);
}

export function blockUser(id: string): Promise<void> {
  return endRelationship('/api/friends/block', id);
}

export async function leaveGroup(groupId: string): Promise<void> {
  try {
    await api.post(`/api/groups/${encodeURIComponent(groupId)}/leave`, {});
  } catch {
    return;
  }
  const state = useAppStore.getState();
  state.setMyGroups(state.myGroups.filter((g) => String(g._id) !== groupId));
  if (state.selectedGroupId === groupId) state.setSelectedGroupId(null);
}

export function groupInviteLink(baseUrl: string, groupId: string): string {
  return `${baseUrl.replace(/\/+$/, '')}/groups/${encodeURIComponent(groupId)}`;
}

export function openConversation(friend: FriendEntry) {
  const state = useAppStore.getState();
  state.setSelectedFriend({
    id: friend.id,
    name: friend.name,
    email: friend.email,
    profileImage: friend.profileImage,
  });
  state.setActivePage('messages');
}

export function requestCall(friend: FriendEntry, isVideoCall: boolean) {
  useAppStore.getState().requestOutCall({
    remoteUserId: friend.id,
    remoteName: friend.name,
    remoteImage: friend.profileImage,
    isVideoCall,
  });
}

export function openGroup(groupId: string) {
  const state = useAppStore.getState();
  state.setSelectedGroupId(groupId);
  state.setDockSelectedGroupId(null);
  state.setActivePage('groups');
}
