// Realtime event contract shared by the service and the web interface.
// Only plain types and constants live here so that either side can import it
// without pulling in server or browser code.

import type { DirectMessageAnswer, UserStatus } from './api';

export const ClientEvent = {
  authenticate: 'authenticate',
  pingRequest: 'ping-request',
  sendMessage: 'send-message',
  userTyping: 'userTyping',
  userRecording: 'userRecording',
} as const;

export const ServerEvent = {
  authError: 'auth-error',
  onlineUsers: 'onlineUsers',
  userStatusChange: 'user-status-change',
  pongResponse: 'pong-response',
  newFriendRequest: 'new-friend-request',
  friendRequestAccepted: 'friend-request-accepted',
  friendRequestAcceptedUpdate: 'friend-request-accepted-update',
  friendRequestRejected: 'friend-request-rejected',
  friendRequestRejectedUpdate: 'friend-request-rejected-update',
  friendRequestCancelledUpdate: 'friend-request-cancelled-update',
  friendRemovedUpdate: 'friend-removed-update',
  userBlockedUpdate: 'user-blocked-update',
  userUnblockedUpdate: 'user-unblocked-update',
  receiveMessage: 'receiveMessage',
  messageSent: 'messageSent',
  messageStatusUpdate: 'message-status-update',
  messagesReadUpdate: 'messages-read-update',
  userTyping: 'userTyping',
  userTypingAlias: 'user-typing',
  userRecording: 'userRecording',
} as const;

export type ClientEventName = (typeof ClientEvent)[keyof typeof ClientEvent];
export type ServerEventName = (typeof ServerEvent)[keyof typeof ServerEvent];

/** "authenticate": only a valid access token binds a connection; `userId` is informational. */
export interface AuthenticatePayload {
  token: string;
  userId?: string;
}

/** Optional acknowledgement of "authenticate" (the web interface may ignore it). */
export type AuthenticateAck = { ok: true; userId: string } | { ok: false; error: string };

export interface AuthErrorPayload {
  error: string;
}

export interface OnlineUserEntry {
  userId: string;
}

export interface UserStatusChangePayload {
  userId: string;
  isOnline: boolean;
  /** The user's chosen status while online. */
  status?: UserStatus;
  /** ISO 8601 time the user went offline. */
  lastSeen?: string;
}

export interface PingPayload {
  /** Milliseconds since the epoch, echoed back unchanged. */
  timestamp: number;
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

/** "send-message" from the sender after a successful POST; only the message id is read. */
export interface SendMessagePayload {
  senderId?: string;
  receiverId: string;
  message: { _id?: string; id?: string };
}

/** "message-status-update", to the sender. */
export interface MessageStatusPayload {
  messageId: string;
  status: 'delivered';
  deliveredAt: string;
}

/** "messages-read-update": the messages from `senderId` to `receiverId` are read. */
export interface MessagesReadPayload {
  senderId: string;
  receiverId: string;
  readAt: string;
}

/** "userTyping" out: `userId` is ignored, the service sets it to the sending user. */
export interface TypingPayload {
  receiverId: string;
  userId?: string;
  isTyping: boolean;
}

/** "userTyping" and "user-typing" in. */
export type TypingRelayed = Relayed<{ userId: string; receiverId: string; isTyping: boolean }>;

export interface RecordingPayload {
  receiverId: string;
  userId?: string;
  isRecording: boolean;
}

export interface ClientToServerEvents {
  authenticate: (payload: AuthenticatePayload | string, ack?: (result: AuthenticateAck) => void) => void;
  'ping-request': (payload: PingPayload) => void;
  'send-message': (payload: SendMessagePayload) => void;
  userTyping: (payload: TypingPayload) => void;
  userRecording: (payload: RecordingPayload) => void;
}

export interface ServerToClientEvents {
  'auth-error': (payload: AuthErrorPayload) => void;
  onlineUsers: (users: OnlineUserEntry[]) => void;
  'user-status-change': (payload: UserStatusChangePayload) => void;
  'pong-response': (payload: PingPayload) => void;
  'new-friend-request': (payload: NewFriendRequestPayload) => void;
  'friend-request-accepted': (payload: FriendRequestAnswerPayload) => void;
  'friend-request-accepted-update': (payload: FriendRequestAnswerPayload) => void;
  'friend-request-rejected': (payload: FriendRequestAnswerPayload) => void;
  'friend-request-rejected-update': (payload: FriendRequestAnswerPayload) => void;
  'friend-request-cancelled-update': (payload: FriendRequestCancelledPayload) => void;
  'friend-removed-update': (payload: FriendRemovedPayload) => void;
  'user-blocked-update': (payload: BlockChangePayload) => void;
  'user-unblocked-update': (payload: BlockChangePayload) => void;
  receiveMessage: (message: DirectMessageAnswer) => void;
  messageSent: (message: DirectMessageAnswer) => void;
  'message-status-update': (payload: MessageStatusPayload) => void;
  'messages-read-update': (payload: MessagesReadPayload) => void;
  userTyping: (payload: TypingRelayed) => void;
  'user-typing': (payload: TypingRelayed) => void;
  userRecording: (payload: Relayed<{ userId: string; receiverId: string; isRecording: boolean }>) => void;
}

/**
 * Every event relayed from one user to another carries `from`, set by the
 * service to the sending connection's user; a `from` in the sent payload is
 * replaced, never trusted.
 */
export type Relayed<T> = T & { from: string };
