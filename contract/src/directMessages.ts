// Direct messages: the stored message, the REST calls of a conversation and its realtime events.
import type { Relayed } from './common';

export const MESSAGE_TYPES = ['text', 'image', 'video', 'audio', 'voice', 'file', 'file-torrent'] as const;
export type MessageType = (typeof MESSAGE_TYPES)[number];

/** The kinds a file of a message can be, from its MIME type's prefix. */
export const ATTACHMENT_KINDS = ['image', 'video', 'audio', 'file'] as const;
export type AttachmentKind = (typeof ATTACHMENT_KINDS)[number];

/** Files sent through the service: at most this many bytes per file and per selection. */
export const MAX_MESSAGE_FILE_BYTES = 52_428_800;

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

/** Distinct reactions one user may hold on one message (direct and group messages). */
export const REACTIONS_PER_USER = 20;

export interface ReactionEntry {
  emoji: string;
  users: string[];
}

export interface EditHistoryEntry {
  content: string;
  isE2EE: boolean;
  editedAt: string;
}

/** One file of a message as stored: `fileUrl` is an "uploads/" path served to the two participants. */
export interface AttachmentAnswer {
  fileName: string;
  fileSize: number;
  mimeType: string;
  messageType: AttachmentKind;
  fileUrl: string;
  isE2EE: boolean;
  /** Per-device copies of the file's descriptor (key, name, type, size) when encrypted. */
  encryptedPayloads: EncryptedPayload[];
}

/**
 * One file of a send: its bytes as standard Base64, plain (`fileData`) or sealed with the file
 * key (`encryptedFileData`, then `isE2EE` and the copies); a forward names a stored `fileUrl`.
 */
export interface AttachmentRequest {
  fileName: string;
  fileSize: number;
  mimeType: string;
  messageType: AttachmentKind;
  fileData?: string;
  encryptedFileData?: string;
  fileUrl?: string;
  isE2EE?: boolean;
  encryptedPayloads?: EncryptedPayload[];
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
  editHistory: EditHistoryEntry[];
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
  attachments: AttachmentAnswer[];
}

/**
 * POST "/api/directmessages/send". The text of an encrypted message travels only in the copies.
 * A voice message carries its clip in `fileData`; files travel in `attachments`.
 */
export interface SendMessageRequest {
  receiverId: string;
  content?: string;
  messageType?: MessageType;
  isE2EE?: boolean;
  encryptedPayloads?: EncryptedPayload[];
  /** The id of the quoted message of this conversation. */
  replyTo?: string;
  /**
   * The forwarded message, named by `sourceType` and `messageId`, with the `previewText` the
   * forwarder saw. The service fills in its author, context and time from that message (one the
   * sender can read) and ignores the other members.
   */
  forwardedFrom?: ForwardedFrom;
  isSingleUse?: boolean;
  expiresAt?: string;
  fileUrl?: string;
  fileName?: string;
  fileSize?: number;
  mimeType?: string;
  magnetURI?: string;
  /** Standard Base64 of a voice clip. */
  fileData?: string;
  attachments?: AttachmentRequest[];
  /**
   * The sender's temporary id of the message (1-100 of A-Z a-z 0-9 . _ : -). A send repeated with
   * the same id answers the message stored the first time instead of storing it again.
   */
  clientMessageId?: string;
}

/** PATCH "/api/messages/:id". */
export interface EditMessageRequest {
  content: string;
  isE2EE?: boolean;
  encryptedPayloads?: EncryptedPayload[];
}

/** POST "/api/directmessages/mark-read": the conversation with `userId` is read. */
export interface MarkReadRequest {
  userId: string;
}

/** POST "/api/directmessages/reaction". */
export interface ReactionRequest {
  messageId: string;
  emoji: string;
}

/** POST "/api/directmessages/pin". */
export interface PinRequest {
  messageId: string;
}

/** DELETE "/api/directmessages/delete?messageId=&type=". */
export type DeleteScope = 'me' | 'everyone';

export interface MessageAnswer {
  success: true;
  message: DirectMessageAnswer;
}

/** GET "/api/directmessages/conversation/:peerId?limit=&before=". */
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

/** GET "/api/directmessages/all". */
export interface ConversationsAnswer {
  success: true;
  conversations: ConversationSummaryAnswer[];
}

export interface MarkReadAnswer {
  success: true;
  /** How many messages became read. */
  count: number;
}

/**
 * POST "/api/directmessages/view-once/open": the receiver opens a view-once message. The answer
 * carries its text, copies and files this one time; afterwards they are gone for everyone.
 */
export interface OpenViewOnceRequest {
  messageId: string;
}

/** The bytes of one file of an opened view-once message; the stored file is gone afterwards. */
export interface ViewOnceFile {
  /** The `fileUrl` of the message or of one of its attachments, as it was stored. */
  fileUrl: string;
  /** Standard Base64 of the stored bytes (still sealed when the file was encrypted). */
  fileData: string;
}

export interface OpenViewOnceAnswer {
  success: true;
  /** The message as it was before opening, with `viewedAt` set. */
  message: DirectMessageAnswer;
  files: ViewOnceFile[];
}

/** POST reaction and pin. */
export interface ToggleAnswer {
  success: true;
  /** Whether the caller's reaction or pin is now present. */
  active: boolean;
  message: DirectMessageAnswer;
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

/** "message-viewed": a view-once message was opened. */
export interface MessageViewedPayload {
  messageId: string;
  viewedAt: string;
}

/**
 * "message-expired": a timed message's time ran out and the service erased its content. Sent to
 * both participants when it is erased; clients show it as if it had been loaded expired.
 */
export interface MessageExpiredPayload {
  messageId: string;
  senderId: string;
  receiverId: string;
  /** When the content was erased (the message's `expiredContentDeletedAt`). */
  expiredContentDeletedAt: string;
}

/** "userTyping" out: `userId` is ignored, the service sets it to the sending user. */
export interface TypingPayload {
  receiverId: string;
  userId?: string;
  isTyping: boolean;
}

/** "userRecording" out. */
export interface RecordingPayload {
  receiverId: string;
  userId?: string;
  isRecording: boolean;
}

/** "userTyping" and "user-typing" in. */
export type TypingRelayed = Relayed<{ userId: string; receiverId: string; isTyping: boolean }>;

export type RecordingRelayed = Relayed<{ userId: string; receiverId: string; isRecording: boolean }>;

export interface DirectMessageClientEvents {
  'send-message': (payload: SendMessagePayload) => void;
  userTyping: (payload: TypingPayload) => void;
  userRecording: (payload: RecordingPayload) => void;
}

export interface DirectMessageServerEvents {
  receiveMessage: (message: DirectMessageAnswer) => void;
  messageSent: (message: DirectMessageAnswer) => void;
  'message-status-update': (payload: MessageStatusPayload) => void;
  'messages-read-update': (payload: MessagesReadPayload) => void;
  'message-viewed': (payload: MessageViewedPayload) => void;
  'message-expired': (payload: MessageExpiredPayload) => void;
  userTyping: (payload: TypingRelayed) => void;
  'user-typing': (payload: TypingRelayed) => void;
  userRecording: (payload: RecordingRelayed) => void;
}
