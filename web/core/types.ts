/** Records of the core shared by several features. Service records may carry more members. */
import type { PrivacySettings } from '@velmora/contract';

export type { PrivacySettings, UserStatus, Visibility } from '@velmora/contract';
export { userIdOf } from './wire';

export interface UserRecord {
  _id?: string;
  id?: string;
  name?: string;
  email?: string;
  profileImage?: string;
  picture?: string;
  isProfileComplete?: boolean;
  status?: string;
  privacy?: PrivacySettings;
  [key: string]: unknown;
}

/** The open direct-message partner. */
export interface SelectedFriend {
  id: string;
  name: string;
  email: string;
  profileImage?: string;
}

export interface CallRequest {
  remoteUserId: string;
  remoteName: string;
  remoteImage?: string;
  isVideoCall: boolean;
}

export type PageId =
  'home' | 'explore' | 'friends' | 'messages' | 'groups' | 'profile' | 'settings';

export interface NavigationSnapshot {
  activePage: string;
  viewingUserId: string | null;
  selectedGroupId: string | null;
  selectedFriendId: string | null;
}
