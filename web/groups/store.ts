/**
 * The groups feature's state: the two lists and the groups page's form and flags, and the group
 * channel the chat dock walks to. Cleared by a sign-out.
 */
import { exposeStoreForTests } from '../core/realtime';
import { create, onSignOut } from '../core/store';
import type { DockGroupChat, GroupSummary } from './types';

export interface GroupsFields {
  myGroups: GroupSummary[];
  publicGroups: GroupSummary[];
  groupSearchQuery: string;
  groupsLoading: boolean;
  /** The group whose join request runs; one at a time. */
  joiningGroupId: string | null;
  showCreateGroupModal: boolean;
  newGroupName: string;
  newGroupDescription: string;
  newGroupIsOpen: boolean;
  createGroupLoading: boolean;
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
  setGroupSearchQuery: (query: string) => void;
  setGroupsLoading: (loading: boolean) => void;
  setJoiningGroupId: (id: string | null) => void;
  setShowCreateGroupModal: (open: boolean) => void;
  setNewGroupName: (name: string) => void;
  setNewGroupDescription: (description: string) => void;
  setNewGroupIsOpen: (isOpen: boolean) => void;
  setCreateGroupLoading: (loading: boolean) => void;
  /** Opens a channel in the dock, or clears the dock's group with (null, null). */
  setDockGroup: (groupId: string | null, channelId: string | null) => void;
  setDockPendingGroupChannelId: (channelId: string | null) => void;
  setDockGroupChat: (chat: DockGroupChat | null) => void;
}

export type GroupsState = GroupsFields & GroupsActions;

/** The create-group form as a new dialog shows it. */
export const emptyGroupForm = () => ({
  newGroupName: '',
  newGroupDescription: '',
  newGroupIsOpen: true,
});

export function initialGroupsFields(): GroupsFields {
  return {
    myGroups: [],
    publicGroups: [],
    groupSearchQuery: '',
    groupsLoading: false,
    joiningGroupId: null,
    showCreateGroupModal: false,
    ...emptyGroupForm(),
    createGroupLoading: false,
    dockSelectedGroupId: null,
    dockPendingGroupChannelId: null,
    dockGroupChat: null,
  };
}

export const useGroupsStore = create<GroupsState>()((set) => ({
  ...initialGroupsFields(),
  setMyGroups: (myGroups) => set({ myGroups }),
  setPublicGroups: (publicGroups) => set({ publicGroups }),
  setGroupSearchQuery: (groupSearchQuery) => set({ groupSearchQuery }),
  setGroupsLoading: (groupsLoading) => set({ groupsLoading }),
  setJoiningGroupId: (joiningGroupId) => set({ joiningGroupId }),
  setShowCreateGroupModal: (showCreateGroupModal) => set({ showCreateGroupModal }),
  setNewGroupName: (newGroupName) => set({ newGroupName }),
  setNewGroupDescription: (newGroupDescription) => set({ newGroupDescription }),
  setNewGroupIsOpen: (newGroupIsOpen) => set({ newGroupIsOpen }),
  setCreateGroupLoading: (createGroupLoading) => set({ createGroupLoading }),
  setDockGroup: (dockSelectedGroupId, dockPendingGroupChannelId) =>
    set({ dockSelectedGroupId, dockPendingGroupChannelId }),
  setDockPendingGroupChannelId: (dockPendingGroupChannelId) => set({ dockPendingGroupChannelId }),
  setDockGroupChat: (dockGroupChat) => set({ dockGroupChat }),
}));

// The form survives a sign-out like the rest of the page's preferences; lists and dock do not.
onSignOut(() => {
  const { newGroupName, newGroupDescription, newGroupIsOpen } = useGroupsStore.getState();
  useGroupsStore.setState({
    ...initialGroupsFields(),
    newGroupName,
    newGroupDescription,
    newGroupIsOpen,
  });
});
exposeStoreForTests('groups', useGroupsStore);
