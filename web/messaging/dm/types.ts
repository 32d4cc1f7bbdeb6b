/** Records of direct messages as the views hold them. */
import type { ConversationSummaryAnswer, Wire } from '@velmora/contract';

export { idText, record, text, type Json } from '../../core/wire';
import { idText } from '../../core/wire';

/**
 * A direct message as the service sent it (`DirectMessageAnswer` of the contract), with the
 * plain text filled in after decryption; members are checked where they are read.
 */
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

/** One row of GET "/api/directmessages/all". */
export type ConversationSummary = Wire<ConversationSummaryAnswer>;

/** The view's list entry. */
export interface ConversationEntry {
  userId: string;
  name: string;
  profileImage: string;
  lastMessage: string;
  lastMessageIsE2EE: boolean;
  lastMessageIsSingleUse: boolean;
  lastMessageViewedAt: string | null;
  lastMessageIsExpired: boolean;
  lastMessageType: string;
  lastMessageTime: string;
  unreadCount: number;
  lastMessageSender?: string;
  lastMessageEncryptedPayloads: unknown[];
}

export interface ReplyTarget {
  messageId: string;
  authorName: string;
  preview: string;
}

export interface EditTarget {
  messageId: string;
  encrypted: boolean;
}

/** The direct conversation open in the chat dock, for its title and bubble previews. */
export interface DockDmChat {
  userId: string;
  name: string;
  profileImage?: string;
  messages: DirectMessage[];
}

/** A message's id: `id` first, then `_id`. */
export function messageIdOf(message: { id?: unknown; _id?: unknown } | null | undefined): string {
  return idText(message?.id) || idText(message?._id);
}

export function isTempId(id: string): boolean {
  return id.startsWith('temp_');
}
