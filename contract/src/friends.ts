// Friends, friend requests and blocking.
import type { UserStatus } from './users';

export const RELATIONSHIP_STATUSES = ['none', 'pending-sent', 'pending-received', 'friend', 'blocked'] as const;
/** Another user as the viewer stands to them; "blocked" in either direction. */
export type RelationshipStatus = (typeof RELATIONSHIP_STATUSES)[number];

export const FRIEND_ACTIONS = ['add', 'accept', 'reject', 'cancel', 'remove', 'block', 'unblock'] as const;
/** POST "/api/friends/<action>". */
export type FriendAction = (typeof FRIEND_ACTIONS)[number];

/** The body of every POST "/api/friends/<action>"; DELETE "/api/friends" takes it as the query. */
export interface FriendActionRequest {
  userId: string;
}

export interface FriendActionAnswer {
  success: true;
  /** Only on add: the text the interface shows ("Arkadaşlık isteği gönderildi."). */
  message?: string;
  relationshipStatus: RelationshipStatus;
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

/** GET "/api/friends". */
export interface FriendsAnswer {
  success: true;
  friends: FriendEntryAnswer[];
  friendRequestsReceived: SocialListEntryAnswer[];
  friendRequestsSent: SocialListEntryAnswer[];
  blockedUsers: SocialListEntryAnswer[];
}

/** The requesting user, as the receiver of a request sees them. */
export interface FriendRequestSender {
  id: string;
  _id: string;
  name: string;
  email: string;
  profileImage: string | null;
  picture: string | null;
}

/** "new-friend-request", to the receiver. */
export interface NewFriendRequestPayload {
  from: FriendRequestSender;
}

/**
 * "friend-request-accepted" / "friend-request-rejected" (to the request's sender) and their
 * "-update" forms (to the answering user's own connections); ids of the request's two ends.
 */
export interface FriendRequestAnswerPayload {
  senderId: string;
  receiverId: string;
}

/** "friend-request-cancelled-update", to both ends of the withdrawn request. */
export interface FriendRequestCancelledPayload {
  senderId: string;
  senderData: FriendRequestSender;
  receiverId: string;
}

/** "friend-removed-update", to both: the id is the other side of the ended friendship. */
export interface FriendRemovedPayload {
  removedFriendId: string;
}

/** "user-blocked-update" / "user-unblocked-update", to both users. */
export interface BlockChangePayload {
  blockerId: string;
  blockedId: string;
}

export interface FriendServerEvents {
  'new-friend-request': (payload: NewFriendRequestPayload) => void;
  'friend-request-accepted': (payload: FriendRequestAnswerPayload) => void;
  'friend-request-accepted-update': (payload: FriendRequestAnswerPayload) => void;
  'friend-request-rejected': (payload: FriendRequestAnswerPayload) => void;
  'friend-request-rejected-update': (payload: FriendRequestAnswerPayload) => void;
  'friend-request-cancelled-update': (payload: FriendRequestCancelledPayload) => void;
  'friend-removed-update': (payload: FriendRemovedPayload) => void;
  'user-blocked-update': (payload: BlockChangePayload) => void;
  'user-unblocked-update': (payload: BlockChangePayload) => void;
}
