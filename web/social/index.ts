/** Friends, profiles, privacy-aware user search. */
export { FriendsPage } from './FriendsPage';
export { FriendsSection } from './FriendsSection';
export { ProfilePage } from './ProfilePage';
export { UserProfileView } from './UserProfileView';
export { useFriendEvents } from './friendEvents';
export { useUnseenRequests } from './useUnseenRequests';
export { useSocialStore, type SocialState } from './store';
export { reloadFriendLists } from './friendLists';
export { openConversation } from './friendActions';
export { socialRealtime, installSocialNavigation } from './realtime';
export type { FriendEntry, SocialListEntry } from './types';
