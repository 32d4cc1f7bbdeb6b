/** Titles and preview texts of the chat dock's bubbles. */
import type { DockGroupChat } from '../../groups';
import { record, text as str, type Json } from '../../core/wire';
import type { DockDmChat } from '../dm/types';

const LIMIT = 100;
const EXPIRED = 'Süreli mesaj';

function cut(value: string, mark: boolean): string {
  if (value.length <= LIMIT) return value;
  return mark ? `${value.slice(0, LIMIT)}…` : value.slice(0, LIMIT);
}

function lastMessageText(message: Json, group: boolean): string {
  if (message.isExpired === true || message.expiredContentDeletedAt) return EXPIRED;
  if (message.isSingleUse === true) {
    if (group) return 'Tek görünümlük mesaj';
    return message.viewedAt ? 'Tek görünümlük mesaj görüntülendi' : 'Tek görünümlük mesaj';
  }
  const type = str(message.messageType);
  if (type === 'system' && group) return cut(str(message.content).trim() || 'Sistem mesajı', false);
  if (type === 'image') return '📷 Fotoğraf';
  if (type === 'video') return '🎥 Video';
  if (type === 'audio' || (type === 'voice' && !group)) return '🎵 Ses';
  if (type === 'file') return str(message.fileName) ? `📎 ${str(message.fileName)}` : '📎 Dosya';
  return cut(str(message.content).trim(), true);
}

function previewOf(messages: unknown[], group: boolean, remembered: string | undefined): string {
  if (messages.length > 0) {
    const textOfLast = lastMessageText(record(messages[messages.length - 1]), group);
    if (textOfLast) return textOfLast;
    return 'Ek veya önizlenemeyen mesaj';
  }
  return remembered || 'Henüz mesaj yok';
}

export function dmBubblePreview(
  chat: DockDmChat,
  remembered?: string,
): { title: string; text: string } {
  return { title: chat.name, text: previewOf(chat.messages, false, remembered) };
}

export function groupBubblePreview(
  chat: DockGroupChat,
  ownName: string,
  remembered?: string,
): { title: string; text: string } {
  const last = record(chat.messages[chat.messages.length - 1]);
  const sender = record(last.sender);
  const senderName = str(sender.name);
  const title =
    senderName && senderName !== ownName
      ? senderName
      : `${chat.groupName} · #${chat.channelName || 'kanal'}`;
  return { title, text: previewOf(chat.messages, true, remembered) };
}

/** The remembered preview: the last non-empty one that came from a message. */
export function previewToRemember(messages: unknown[], group: boolean): string {
  return messages.length > 0 ? previewOf(messages, group, undefined) : '';
}

/** What a bubble needs to follow its last message when that one's time runs out. */
export interface BubbleExpiry {
  lastMessageId?: string;
  /** Milliseconds since the epoch; only for a last message still shown. */
  expiresAt?: number;
}

export function bubbleExpiryOf(messages: unknown[]): BubbleExpiry {
  if (messages.length === 0) return {};
  const last = record(messages[messages.length - 1]);
  const id = str(last.id) || str(last._id);
  const when = Date.parse(str(last.expiresAt));
  const shown = last.isExpired !== true && !last.expiredContentDeletedAt;
  return {
    ...(id ? { lastMessageId: id } : {}),
    ...(shown && Number.isFinite(when) ? { expiresAt: when } : {}),
  };
}

/**
 * Bubbles whose last message ran out (its time passed, or the service erased the message named)
 * read "Süreli mesaj", as a message loaded expired does; the same array when none changed.
 */
export function expireBubbles<B extends BubbleExpiry & { previewText: string }>(
  bubbles: B[],
  now: number,
  erasedId?: string,
): B[] {
  const due = (b: B) =>
    (b.expiresAt !== undefined && b.expiresAt <= now) ||
    (erasedId !== undefined && b.lastMessageId === erasedId && b.previewText !== EXPIRED);
  if (!bubbles.some(due)) return bubbles;
  return bubbles.map((b) => (due(b) ? { ...b, previewText: EXPIRED, expiresAt: undefined } : b));
}
