// The signed-in user, profiles, privacy settings, status and user search.
import type { UserDeviceAnswer } from './devices';
import type { RelationshipStatus } from './friends';

export const USER_STATUSES = ['online', 'away', 'dnd', 'invisible'] as const;
export type UserStatus = (typeof USER_STATUSES)[number];

export const VISIBILITIES = ['everyone', 'friends', 'friendsAndGroups', 'nobody'] as const;
export type Visibility = (typeof VISIBILITIES)[number];

export interface PrivacySettings {
  lastSeenVisibility: Visibility;
  onlineVisibility: Visibility;
  readReceiptsEnabled: boolean;
}

export const DEFAULT_PRIVACY: Readonly<PrivacySettings> = {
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

/** GET and PUT "/api/user/profile", POST "/api/auth/complete-profile". */
export interface UserAnswer {
  success: true;
  user: UserRecord;
}

/** PUT "/api/user/profile". */
export interface ProfileUpdateRequest {
  name: string;
}

/** POST "/api/user/upload-profile-image": the picture as Base64 with its type. */
export interface ProfileImageRequest {
  base64: string;
  type: string;
  fileName?: string;
}

export interface ProfileImageAnswer {
  success: true;
  profileImage: string;
  user: UserRecord;
}

/** PUT "/api/user/status". */
export interface StatusRequest {
  status: UserStatus;
}

export interface StatusAnswer {
  success: true;
  status: UserStatus;
  user: UserRecord;
}

/** GET "/api/users/:id", `profile`. */
export interface ProfileAnswerEntry {
  id: string;
  _id: string;
  name: string;
  /** Only for friends and oneself. */
  email?: string;
  profileImage: string | null;
  picture: string | null;
  city?: string;
  country?: string;
  age?: number;
  about?: string;
  interests: string[];
  relationshipStatus: RelationshipStatus;
  /** Null when the user's privacy settings hide it from the viewer. */
  lastSeen: string | null;
  isOnline: boolean;
}

export interface ProfileAnswer {
  success: true;
  profile: ProfileAnswerEntry;
  /** The same user with the devices that messages to them are encrypted for (none when blocked). */
  user: {
    _id: string;
    id: string;
    name: string;
    profileImage: string | null;
    picture: string | null;
    devices: UserDeviceAnswer[];
  };
}

export interface SearchUserEntry {
  _id: string;
  id: string;
  name: string;
  profileImage: string | null;
  picture: string | null;
  /** True when the searcher blocked this user (users who blocked the searcher are not listed). */
  isBlocked: boolean;
}

/** GET "/api/users/search?q=". */
export interface SearchAnswer {
  success: true;
  users: SearchUserEntry[];
}

/** PATCH "/api/user/privacy": any of the three settings. */
export type PrivacyRequest = Partial<PrivacySettings>;

/** GET and PATCH "/api/user/privacy". */
export interface PrivacyAnswer {
  success: true;
  privacy: PrivacySettings;
}
