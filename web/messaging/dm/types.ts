/** Records of direct messages as this view holds them. */
import type { DirectMessage } from '../../core/types';

export type { DirectMessage };

/** One row of GET "/api/directmessages/all". */
export interface ConversationSummary {
  userId?: unknown;
  userName?: unknown;
  userAvatar?: unknown;
  lastMessage?: unknown;
  lastMessageType?: unknown;
  lastMessageTime?: unknown;
  lastMessageSender?: unknown;
  lastMessageIsE2EE?: unknown;
  lastMessageEncryptedPayloads?: unknown;
  lastMessageIsSingleUse?: unknown;
  lastMessageViewedAt?: unknown;
  lastMessageIsExpired?: unknown;
  lastMessageExpiredContentDeletedAt?: unknown;
  unreadCount?: unknown;
}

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

export type Json = Record<string, unknown>;

export function record(value: unknown): Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Json)
    : {};
}

export function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function idText(value: unknown): string {
  return typeof value === 'string' || typeof value === 'number' ? String(value) : '';
}

/** A message's id: `id` first, then `_id`. */
export function messageIdOf(message: { id?: unknown; _id?: unknown } | null | undefined): string {
  return idText(message?.id) || idText(message?._id);
}

export function isTempId(id: string): boolean {
  return id.startsWith('temp_');
}
