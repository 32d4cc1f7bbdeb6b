/**
 * Groups as far as they exist so far: the two lists, and the group channel the chat dock walks
 * to. Cleared by a sign-out.
 */
import { exposeStoreForTests } from '../core/realtime';
import { create, onSignOut } from '../core/store';
import type { DockGroupChat, GroupSummary } from './types';

export interface GroupsFields {
  myGroups: GroupSummary[];
  publicGroups: GroupSummary[];
  /** The group open inside the chat dock. */
  dockSelectedGroupId: string | null;
  /** The channel the dock asks the group page to open. */
  dockPendingGroupChannelId: string | null;
  /** The group channel open in the dock, as its page reports it (titles and bubble previews). */
  dockGroupChat: DockGroupChat | null;
}

export interface GroupsActions {
  setMyGroups: (groups: GroupSummary[]) => void;
  setPublicGroups: (groups: GroupSummary[]) => void;
  /** Opens a channel in the dock, or clears the dock's group with (null, null). */
  setDockGroup: (groupId: string | null, channelId: string | null) => void;
  setDockGroupChat: (chat: DockGroupChat | null) => void;
}

export type GroupsState = GroupsFields & GroupsActions;

export function initialGroupsFields(): GroupsFields {
  return {
    myGroups: [],
    publicGroups: [],
    dockSelectedGroupId: null,
    dockPendingGroupChannelId: null,
    dockGroupChat: null,
  };
}

export const useGroupsStore = create<GroupsState>()((set) => ({
  ...initialGroupsFields(),
  setMyGroups: (myGroups) => set({ myGroups }),
  setPublicGroups: (publicGroups) => set({ publicGroups }),
  setDockGroup: (dockSelectedGroupId, dockPendingGroupChannelId) =>
    set({ dockSelectedGroupId, dockPendingGroupChannelId }),
  setDockGroupChat: (dockGroupChat) => set({ dockGroupChat }),
}));

onSignOut(() => useGroupsStore.setState(initialGroupsFields()));
exposeStoreForTests('groups', useGroupsStore);
