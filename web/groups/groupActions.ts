/**
 * Membership actions of the lists and the sidebar. List, create and join failures are written to
 * the console and leave the lists as they were; the sidebar's leave is silent.
 */
import { useAppStore } from '../core/store';
import { groupPath, groupRequest } from './api';
import { loadGroups } from './groupLists';
import { emptyGroupForm, useGroupsStore } from './store';

export async function leaveGroup(groupId: string): Promise<boolean> {
  try {
    await groupRequest('post', groupPath(groupId, 'leave'));
  } catch {
    return false;
  }
  forgetGroup(groupId);
  return true;
}

/**
 * The user left or deleted a group, on whatever screen: it leaves the lists and stops being
 * the selected group, here and in the dock.
 */
export function forgetGroup(groupId: string): void {
  const groups = useGroupsStore.getState();
  groups.setMyGroups(groups.myGroups.filter((g) => String(g._id) !== groupId));
  if (groups.dockSelectedGroupId === groupId) groups.setDockGroup(null, null);
  const state = useAppStore.getState();
  if (state.selectedGroupId === groupId) state.setSelectedGroupId(null);
}

export function groupInviteLink(baseUrl: string, groupId: string): string {
  return `${baseUrl.replace(/\/+$/, '')}/groups/${encodeURIComponent(groupId)}`;
}

/** The link of an invitation code: the service origin + "/chat?invite=" + code. */
export function invitationLink(baseUrl: string, code: string): string {
  return `${baseUrl.replace(/\/+$/, '').replace(/\/api$/, '')}/chat?invite=${encodeURIComponent(code)}`;
}

/** Selects the group on the groups page; the dock's group is let go. */
export function openGroup(groupId: string) {
  useAppStore.getState().setSelectedGroupId(groupId);
  useGroupsStore.getState().setDockGroup(null, null);
  useAppStore.getState().setActivePage('groups');
}

/** Reloads both lists with the page's loading flag. */
export async function refreshGroupLists(): Promise<void> {
  const groups = useGroupsStore.getState();
  groups.setGroupsLoading(true);
  try {
    await loadGroups(() => true, 'Groups load error:');
  } finally {
    useGroupsStore.getState().setGroupsLoading(false);
  }
}

export async function createGroup(): Promise<boolean> {
  const state = useGroupsStore.getState();
  const groupName = state.newGroupName.trim();
  if (!groupName || state.createGroupLoading) return false;
  state.setCreateGroupLoading(true);
  try {
    await groupRequest('post', '/api/groups', {
      groupName,
      groupDescription: state.newGroupDescription.trim(),
      isOpen: state.newGroupIsOpen,
    });
    useGroupsStore.setState({ showCreateGroupModal: false, ...emptyGroupForm() });
    await refreshGroupLists();
    return true;
  } catch (error) {
    console.error('Create group error:', error);
    return false;
  } finally {
    useGroupsStore.getState().setCreateGroupLoading(false);
  }
}

export async function joinGroup(groupId: string): Promise<void> {
  const state = useGroupsStore.getState();
  if (state.joiningGroupId) return;
  state.setJoiningGroupId(groupId);
  try {
    await groupRequest('post', groupPath(groupId, 'join'));
    await refreshGroupLists();
  } catch (error) {
    console.error('Join group error:', error);
  } finally {
    useGroupsStore.getState().setJoiningGroupId(null);
  }
}

/** Deletes (creator) or leaves the group of a list row; failures are ignored. */
export async function deleteOrLeave(groupId: string, asCreator: boolean): Promise<void> {
  try {
    if (asCreator) await groupRequest('delete', groupPath(groupId));
    else await groupRequest('post', groupPath(groupId, 'leave'));
  } catch {
    return;
  }
  const state = useAppStore.getState();
  if (state.selectedGroupId === groupId) state.setSelectedGroupId(null);
  await refreshGroupLists();
}
