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
  id: string;
  name: string;
  email: string;
  profileImage: string | null;
  picture: string | null;
  /** Null when the friend's last-seen setting hides it from the viewer. */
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

export const RELATIONSHIP_STATUSES = ['none', 'pending-sent', 'pending-received', 'friend', 'blocked'] as const;
/** Another user as the viewer stands to them; "blocked" in either direction. */
export type RelationshipStatus = (typeof RELATIONSHIP_STATUSES)[number];

/** POST /api/friends/add, accept, reject, cancel, remove, block, unblock; DELETE /api/friends. */
export interface FriendActionAnswer {
  success: true;
  /** Only on add: the text the interface shows ("Arkadaşlık isteği gönderildi."). */
  message?: string;
  relationshipStatus: RelationshipStatus;
}

/** A registered device of a user; `publicKeyJwk` is the key object exactly as registered. */
export interface UserDeviceAnswer {
  deviceId: string;
  deviceName: string;
  publicKeyJwk: Record<string, unknown>;
  createdAt: string;
  updatedAt: string;
}

export interface DeviceAnswer {
  success: true;
  device: UserDeviceAnswer;
}

export interface DevicesAnswer {
  success: true;
  devices: UserDeviceAnswer[];
}

/** GET /api/users/:id, `profile`. */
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
  user: { _id: string; id: string; name: string; profileImage: string | null; picture: string | null; devices: UserDeviceAnswer[] };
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

export interface SearchAnswer {
  success: true;
  users: SearchUserEntry[];
}

export interface PrivacyAnswer {
  success: true;
  privacy: PrivacySettings;
}

export const MESSAGE_TYPES = ['text', 'image', 'video', 'audio', 'voice', 'file', 'file-torrent'] as const;
export type MessageType = (typeof MESSAGE_TYPES)[number];

/** One per-device copy of an encrypted message, stored and returned as sent. */
export interface EncryptedPayload {
  deviceId: string;
  ciphertext: string;
  ephemeralPublicKey: string;
  senderDeviceId: string;
}

export interface ReplyToAnswer {
  messageId: string;
  sender: string;
  senderName: string;
  messageType: string;
  /** The quoted plain text; empty for an encrypted, view-once or expired message. */
  contents: string;
  previewText: string;
}

export interface ForwardedFrom {
  sourceType: 'dm' | 'group';
  messageId?: string;
  authorId?: string;
  authorName?: string;
  contextId?: string;
  contextName?: string;
  channelId?: string;
  channelName?: string;
  previewText?: string;
  createdAt?: string;
}

export interface ReactionEntry {
  emoji: string;
  users: string[];
}

/** A direct message as one of its two participants sees it. Absent members are left out. */
export interface DirectMessageAnswer {
  _id: string;
  id: string;
  senderId: string;
  receiverId: string;
  content: string;
  /** The same text as `content`. */
  message: string;
  messageType: MessageType;
  createdAt: string;
  /** "read" reaches the sender only when the reader shares read receipts. */
  status: 'sent' | 'delivered' | 'read';
  read: boolean;
  readAt?: string;
  deliveredAt?: string;
  viewedAt?: string;
  isEdited: boolean;
  editedAt?: string;
  editHistory: { content: string; isE2EE: boolean; editedAt: string }[];
  replyTo?: ReplyToAnswer;
  forwardedFrom?: ForwardedFrom;
  reactions: ReactionEntry[];
  pinnedBy: string[];
  isE2EE: boolean;
  encryptedPayloads: EncryptedPayload[];
  isSingleUse: boolean;
  expiresAt?: string;
  isExpired: boolean;
  expiredContentDeletedAt?: string;
  fileUrl?: string;
  fileName?: string;
  fileSize?: number;
  mimeType?: string;
  magnetURI?: string;
  attachments: never[];
}

/** POST /api/directmessages/send. */
export interface SendMessageRequest {
  receiverId: string;
  content: string;
  messageType?: MessageType;
  isE2EE?: boolean;
  encryptedPayloads?: EncryptedPayload[];
  /** Id of the quoted message in this conversation. */
  replyTo?: string;
  isSingleUse?: boolean;
  expiresAt?: string;
  /** The source message is named by `sourceType` and `messageId`; the service fills in its author. */
  forwardedFrom?: Pick<ForwardedFrom, 'sourceType' | 'messageId' | 'previewText'>;
  fileUrl?: string;
  fileName?: string;
  fileSize?: number;
  mimeType?: string;
  magnetURI?: string;
  /**
   * The sender's temporary id of the message (1-100 of A-Z a-z 0-9 . _ : -). A send repeated with
   * the same id answers the message stored the first time instead of storing it again.
   */
  clientMessageId?: string;
}

export interface MessageAnswer {
  success: true;
  message: DirectMessageAnswer;
}

export interface ConversationAnswer {
  success: true;
  messages: DirectMessageAnswer[];
  /** Whether older messages exist; ask again with `before` = the first message's id. */
  hasMore: boolean;
}

export interface ConversationSummaryAnswer {
  userId: string;
  userName: string;
  userAvatar: string | null;
  /** Plain text of the last message; empty when encrypted, view-once or expired. */
  lastMessage: string;
  lastMessageType: MessageType;
  lastMessageTime: string;
  lastMessageSender: string;
  lastMessageIsE2EE: boolean;
  lastMessageEncryptedPayloads: EncryptedPayload[];
  lastMessageIsSingleUse: boolean;
  lastMessageViewedAt: string | null;
  lastMessageIsExpired: boolean;
  lastMessageExpiredContentDeletedAt: string | null;
  unreadCount: number;
}

export interface ConversationsAnswer {
  success: true;
  conversations: ConversationSummaryAnswer[];
}

export interface MarkReadAnswer {
  success: true;
  /** How many messages became read. */
  count: number;
}

export interface ToggleAnswer {
  success: true;
  /** Whether the caller's reaction or pin is now present. */
  active: boolean;
  message: DirectMessageAnswer;
}

/** Every error answer. */
export interface ErrorAnswer {
  success: false;
  error: string;
}
