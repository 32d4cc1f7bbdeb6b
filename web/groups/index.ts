/**
 * Groups: the lists, invitations, the group page (channel tree, management, members), text
 * channels, the home page and to-do boards, voice rooms, the chat dock's group page and the
 * notification of a channel message.
 */
export { GroupsSection } from './GroupsSection';
export { GroupsPage } from './lists/GroupsPage';
export { CreateGroupModal } from './lists/CreateGroupModal';
export { InviteOverlay } from './lists/InviteOverlay';
export { GroupDetailPage, type GroupDetailPageProps } from './page/GroupDetailPage';
export { useGroupPage, type GroupPageValue } from './page/groupPage';
export { useGroupsStore, type GroupsState } from './store';
export { groupListsOf, groupSummaryOf, loadGroups } from './groupLists';
export { forgetGroup, openGroup } from './groupActions';
export { groupsRealtime } from './realtime';
export { voiceRealtime, VoiceRoomLayer } from './voice';
export type {
  Group,
  GroupChannel,
  GroupMember,
  GroupRole,
  Permissions,
  ChannelAccess,
} from './model';
export { isMember } from './model';
export { memberGroups, highestRole } from './page/memberGroups';
export { uploadGroupFile } from './text/channelApi';
export type { GroupSummary, DockGroupChat } from './types';
