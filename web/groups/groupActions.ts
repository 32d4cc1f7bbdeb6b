/**
 * What the sidebar's group rows and menu do. Failed leaves are silent and leave the lists
 * unchanged.
 */
import { api } from '../core/api';
import { useAppStore } from '../core/store';
import { useGroupsStore } from './store';

export async function leaveGroup(groupId: string): Promise<void> {
  try {
    await api.post(`/api/groups/${encodeURIComponent(groupId)}/leave`, {});
  } catch {
    return;
  }
  const groups = useGroupsStore.getState();
  groups.setMyGroups(groups.myGroups.filter((g) => String(g._id) !== groupId));
  const state = useAppStore.getState();
  if (state.selectedGroupId === groupId) state.setSelectedGroupId(null);
}

export function groupInviteLink(baseUrl: string, groupId: string): string {
  return `${baseUrl.replace(/\/+$/, '')}/groups/${encodeURIComponent(groupId)}`;
}

/** Selects the group on the groups page; the dock's group is let go. */
export function openGroup(groupId: string) {
  useAppStore.getState().setSelectedGroupId(groupId);
  useGroupsStore.getState().setDockGroup(null, null);
  useAppStore.getState().setActivePage('groups');
}
