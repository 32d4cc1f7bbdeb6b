/** Friends, profiles, privacy-aware user search. */
export { FriendsPage } from './FriendsPage';
export { ProfilePage } from './ProfilePage';
export { UserProfileView } from './UserProfileView';
export { useFriendEvents } from './friendEvents';
export { useUnseenRequests } from './useUnseenRequests';
