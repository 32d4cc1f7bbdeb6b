/** Records shared by several features. Service records may carry more members than listed. */
export type { PrivacySettings, UserStatus, Visibility } from '@velmora/contract';
import type { PrivacySettings } from '@velmora/contract';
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

export interface FriendEntry {
  id: string;
  name: string;
  email: string;
  profileImage?: string;
  lastSeen?: string;
  status?: string;
}

export interface SocialListEntry {
  _id: string;
  name: string;
  email?: string;
  profileImage?: string;
  picture?: string;
}

export interface GroupSummary {
  _id: string;
  groupName: string;
  groupDescription?: string;
  groupImage?: string;
  isOpen: boolean;
  memberCount: number;
  creator?: unknown;
}

/** A direct message as the service sends it; the messaging feature reads the other members. */
export interface DirectMessage {
  _id?: string;
  id?: string;
  senderId?: string;
  receiverId?: string;
  content?: string;
  message?: string;
  messageType?: string;
  createdAt?: string;
  [key: string]: unknown;
}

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

export interface DockDmChat {
  userId: string;
  name: string;
  profileImage?: string;
  messages: DirectMessage[];
}

export interface DockGroupChat {
  groupId: string;
  channelId: string;
  channelName: string;
  groupName: string;
  groupImage?: string;
  messages: unknown[];
}
