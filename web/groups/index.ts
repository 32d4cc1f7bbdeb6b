/**
 * Groups. So far: the two lists, the sidebar's section, a placeholder page, the walk to a
 * channel in the chat dock and the notification of a channel message.
 */
export { GroupsSection } from './GroupsSection';
export { GroupDetailPlaceholder } from './GroupDetailPlaceholder';
export { useGroupsStore, type GroupsState } from './store';
export { groupListsOf, groupSummaryOf, loadGroups } from './groupLists';
export { openGroup } from './groupActions';
export { groupsRealtime } from './realtime';
export type { GroupSummary, DockGroupChat } from './types';
