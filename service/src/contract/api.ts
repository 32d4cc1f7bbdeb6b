// REST answer shapes shared by the service and the web interface.

export const USER_STATUSES = ['online', 'away', 'dnd', 'invisible'] as const;
export type UserStatus = (typeof USER_STATUSES)[number];

export const VISIBILITIES = ['everyone', 'friends', 'friendsAndGroups', 'nobody'] as const;
export type Visibility = (typeof VISIBILITIES)[number];

export interface PrivacySettings {
  lastSeenVisibility: Visibility;
  onlineVisibility: Visibility;
  readReceiptsEnabled: boolean;
}

export const DEFAULT_PRIVACY: PrivacySettings = {
  lastSeenVisibility: 'friends',
  onlineVisibility: 'friendsAndGroups',
  readReceiptsEnabled: true,
};

/** The signed-in user as the service describes it. Ids are text, times ISO 8601. */
export interface UserRecord {
  _id: string;
  name: string;
  email: string;
  /** A stored upload path ("uploads/profiles/...") or null. */
  profileImage: string | null;
  /** A Google account photo URL or null. */
  picture: string | null;
  isProfileComplete: boolean;
  status: UserStatus;
  privacy: PrivacySettings;
  lastSeen: string | null;
  createdAt: string;
}

/** Every sign-in answer: register, login, Google. */
export interface SignInAnswer {
  success: true;
  token: string;
  refreshToken: string;
  user: UserRecord;
}

export interface RefreshAnswer {
  success: true;
  token: string;
  refreshToken: string;
}

export type BridgePollAnswer =
  | { ok: true; token: string; refreshToken: string; user: UserRecord }
  | { ok: false; error?: string };

export interface UserAnswer {
  success: true;
  user: UserRecord;
}

export interface ProfileImageAnswer {
  success: true;
  profileImage: string;
  user: UserRecord;
}

export interface FriendEntryAnswer {
  _id: string;
  name: string;
  email: string;
  profileImage: string | null;
  picture: string | null;
  lastSeen: string | null;
  status: UserStatus;
}

export interface SocialListEntryAnswer {
  _id: string;
  name: string;
  email: string;
  profileImage: string | null;
  picture: string | null;
}

export interface FriendsAnswer {
  success: true;
  friends: FriendEntryAnswer[];
  friendRequestsReceived: SocialListEntryAnswer[];
  friendRequestsSent: SocialListEntryAnswer[];
  blockedUsers: SocialListEntryAnswer[];
}

export interface GroupSummaryAnswer {
  _id: string;
  groupName: string;
  groupDescription: string;
  groupImage: string | null;
  isOpen: boolean;
  memberCount: number;
  creator: { _id: string; name: string };
}

export interface GroupsAnswer {
  success: true;
  myGroups: GroupSummaryAnswer[];
  publicGroups: GroupSummaryAnswer[];
}

export interface IceServerEntry {
  urls: string | string[];
  username?: string;
  credential?: string;
}

export interface TurnAnswer {
  iceServers: IceServerEntry[];
}

/** Every error answer. */
export interface ErrorAnswer {
  success: false;
  error: string;
}
