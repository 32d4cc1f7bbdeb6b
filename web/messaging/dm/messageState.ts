/**
 * The open conversation's message list as pure steps: the local echo and its settlement,
 * arrivals without duplicates, delivery and read marks, edits, deletions and reply quotes.
 * Every step returns the same array when nothing changed.
 */
import type { MessageType, SendMessageRequest } from '@velmora/contract';
import { previewText, VIEW_ONCE_TEXT } from './previewText';
import {
  idText,
  isTempId,
  messageIdOf,
  record,
  text,
  type DirectMessage,
  type ReplyTarget,
} from './types';

export interface EchoInput {
  text: string;
  ownId: string;
  peerId: string;
  reply: ReplyTarget | null;
  isSingleUse: boolean;
  expirySeconds: number | null;
  now: number;
}

/** The local echo shown until the service answers; its id is "temp_" + the time. */
export function optimisticEntry(input: EchoInput): DirectMessage {
  const entry: DirectMessage = {
    id: `temp_${input.now}`,
    senderId: input.ownId,
    receiverId: input.peerId,
    content: input.text,
    messageType: 'text',
    createdAt: new Date(input.now).toISOString(),
    status: 'sent',
  };
  if (input.reply) {
    entry.replyTo = {
      messageId: input.reply.messageId,
      contents: input.reply.preview,
      sender: '',
      senderName: input.reply.authorName,
      messageType: 'text',
    };
  }
  if (input.isSingleUse) entry.isSingleUse = true;
  if (input.expirySeconds !== null) {
    entry.expiresAt = new Date(input.now + input.expirySeconds * 1000).toISOString();
  }
  return entry;
}

function indexOfId(list: DirectMessage[], id: string): number {
  return id ? list.findIndex((message) => messageIdOf(message) === id) : -1;
}

/**
 * The stored message the service answered a send with, or null when the answer does not carry
 * one: a send is only done when the service hands back what it stored.
 */
export function sentMessageOf(responseBody: unknown): DirectMessage | null {
  const message = record(record(responseBody).message);
  return messageIdOf(message) ? (message as DirectMessage) : null;
}

/** Shows the plain text on a message that travelled encrypted. */
export function withPlainText(message: DirectMessage, plain: string): DirectMessage {
  return { ...message, content: plain, message: plain };
}

/**
 * Replaces the echo by the stored message. When the stored message already arrived over the
 * realtime connection, the echo just goes, so one bubble remains either way.
 */
export function settleEcho(
  list: DirectMessage[],
  tempId: string,
  stored: DirectMessage,
): DirectMessage[] {
  const storedId = messageIdOf(stored);
  const echo = indexOfId(list, tempId);
  const existing = indexOfId(list, storedId);
  if (existing >= 0) {
    const next = list.filter((_, index) => index !== echo);
    return next.map((message) =>
      messageIdOf(message) === storedId ? { ...message, ...stored } : message,
    );
  }
  if (echo < 0) return [...list, stored];
  return list.map((message, index) => (index === echo ? stored : message));
}

export function removeById(list: DirectMessage[], id: string): DirectMessage[] {
  const index = indexOfId(list, id);
  return index < 0 ? list : list.filter((_, i) => i !== index);
}

/**
 * Appends an arrived message unless its id is already shown. An own message that matches the
 * echo still waiting for its answer takes the echo's place.
 */
export function appendArrived(
  list: DirectMessage[],
  message: DirectMessage,
  ownId: string,
): DirectMessage[] {
  const id = messageIdOf(message);
  if (id && indexOfId(list, id) >= 0) return list;
  if (idText(message.senderId) === ownId) {
    const echo = list.findIndex(
      (entry) =>
        isTempId(messageIdOf(entry)) &&
        idText(entry.receiverId) === idText(message.receiverId) &&
        text(entry.content).trim() === text(message.content).trim(),
    );
    if (echo >= 0) return list.map((entry, index) => (index === echo ? message : entry));
  }
  return [...list, message];
}

export interface ReadUpdate {
  senderId?: unknown;
  receiverId?: unknown;
  readAt?: unknown;
}

export function applyReadUpdate(list: DirectMessage[], update: ReadUpdate): DirectMessage[] {
  const senderId = idText(update.senderId);
  const receiverId = idText(update.receiverId);
  if (!senderId || !receiverId) return list;
  const readAt = text(update.readAt);
  let changed = false;
  const next = list.map((message) => {
    if (idText(message.senderId) !== senderId || idText(message.receiverId) !== receiverId) {
      return message;
    }
    changed = true;
    return { ...message, status: 'read', read: true, ...(readAt ? { readAt } : {}) };
  });
  return changed ? next : list;
}

export function applyStatusUpdate(
  list: DirectMessage[],
  update: { messageId?: unknown; status?: unknown; deliveredAt?: unknown },
): DirectMessage[] {
  const id = idText(update.messageId);
  const status = text(update.status);
  if (!id || !status) return list;
  const index = indexOfId(list, id);
  if (index < 0) return list;
  const deliveredAt = text(update.deliveredAt);
  return list.map((message, i) =>
    i === index ? { ...message, status, ...(deliveredAt ? { deliveredAt } : {}) } : message,
  );
}

export function applyViewed(
  list: DirectMessage[],
  update: { messageId?: unknown; viewedAt?: unknown },
): DirectMessage[] {
  const index = indexOfId(list, idText(update.messageId));
  if (index < 0) return list;
  const viewedAt = text(update.viewedAt);
  return list.map((message, i) =>
    i === index ? { ...message, viewedAt, status: 'read', read: true, readAt: viewedAt } : message,
  );
}

/** A message as the service shows it once its time ran out: the marker only, nothing of its content. */
function expired(message: DirectMessage, at: string): DirectMessage {
  return {
    ...message,
    content: '',
    message: '',
    encryptedPayloads: [],
    attachments: [],
    fileUrl: undefined,
    magnetURI: undefined,
    isExpired: true,
    expiredContentDeletedAt: at,
  };
}

function isErased(message: DirectMessage): boolean {
  return message.isExpired === true || Boolean(message.expiredContentDeletedAt);
}

/** The service erased a timed message ("message-expired"). */
export function applyExpired(
  list: DirectMessage[],
  update: { messageId?: unknown; expiredContentDeletedAt?: unknown },
): DirectMessage[] {
  const index = indexOfId(list, idText(update.messageId));
  if (index < 0 || isErased(list[index])) return list;
  const at = text(update.expiredContentDeletedAt) || new Date().toISOString();
  return list.map((message, i) => (i === index ? expired(message, at) : message));
}

/** Timed messages whose time has come are shown expired, even before the service says so. */
export function expireDue(list: DirectMessage[], now: number): DirectMessage[] {
  const due = (message: DirectMessage) => {
    const when = Date.parse(text(message.expiresAt));
    return !isErased(message) && Number.isFinite(when) && when <= now;
  };
  if (!list.some(due)) return list;
  const at = new Date(now).toISOString();
  return list.map((message) => (due(message) ? expired(message, at) : message));
}

/** The earliest expiry still ahead in the list (milliseconds since the epoch), or null. */
export function nextExpiry(list: DirectMessage[]): number | null {
  let next: number | null = null;
  for (const message of list) {
    const when = Date.parse(text(message.expiresAt));
    if (isErased(message) || !Number.isFinite(when)) continue;
    if (next === null || when < next) next = when;
  }
  return next;
}

export function applyEdit(
  list: DirectMessage[],
  id: string,
  newText: string,
  answer: unknown,
  now: number,
): DirectMessage[] {
  const stored = record(record(answer).message);
  return list.map((message) => {
    if (messageIdOf(message) !== id) return message;
    return {
      ...message,
      content: newText,
      message: newText,
      isEdited: true,
      editedAt: text(stored.editedAt) || new Date(now).toISOString(),
      ...(Array.isArray(stored.editHistory) ? { editHistory: stored.editHistory } : {}),
    };
  });
}

/** Every reply points at its quoted message's current preview, when that message is shown. */
export function fillReplyQuotes(list: DirectMessage[]): DirectMessage[] {
  const previews = new Map<string, string>();
  for (const message of list) {
    const preview = previewText(record(message));
    const id = messageIdOf(message);
    if (id && preview) previews.set(id, preview);
  }
  let changed = false;
  const next = list.map((message) => {
    const reply = record(message.replyTo);
    const preview = previews.get(idText(reply.messageId));
    if (preview === undefined || (reply.contents === preview && reply.previewText === preview)) {
      return message;
    }
    changed = true;
    return { ...message, replyTo: { ...reply, contents: preview, previewText: preview } };
  });
  return changed ? next : list;
}

export type DeliveryMark = 'read' | 'delivered' | 'sent';

export function deliveryMark(message: DirectMessage): DeliveryMark {
  if (message.status === 'read' || message.read === true || Boolean(message.viewedAt))
    return 'read';
  if (message.status === 'delivered' || Boolean(message.deliveredAt)) return 'delivered';
  return 'sent';
}

/** The text a message's menu copies, quotes and forwards. */
export function copyTextOf(message: DirectMessage): string {
  // A view-once message is never copied or quoted by its text, even on the sender's side.
  if (message.isSingleUse === true) return previewText(record(message)) || VIEW_ONCE_TEXT;
  const visible = text(message.content).trim() || text(message.message).trim();
  if (visible) return visible;
  const fileName = text(message.fileName);
  return fileName ? `📎 ${fileName}` : '';
}

export function canEdit(message: DirectMessage, ownId: string): boolean {
  return (
    idText(message.senderId) === ownId &&
    message.isSingleUse !== true &&
    (text(message.messageType) || 'text') === 'text' &&
    copyTextOf(message) !== '' &&
    !isTempId(messageIdOf(message))
  );
}

/** A message with an expiry (shown with the timed marker), expired or not. */
export function isTimedMessage(message: DirectMessage): boolean {
  return (
    Boolean(message.expiresAt) ||
    message.isExpired === true ||
    Boolean(message.expiredContentDeletedAt)
  );
}

export function pinnedBy(message: DirectMessage, userId: string): boolean {
  return Array.isArray(message.pinnedBy) && message.pinnedBy.map(idText).includes(userId);
}

/** The composer after a failed send: the lost text comes back before anything typed since. */
export function restoredComposerText(original: string, current: string): string {
  return current.trim() ? `${original}\n${current}` : original;
}

/** A send body without its receiver, chosen when forwarding. */
export type ForwardBody = Omit<SendMessageRequest, 'receiverId'>;

/** The body that forwards a direct message: always plain, with where it came from. */
export function forwardBody(
  message: DirectMessage,
  ctx: { ownId: string; ownName: string; peerId: string; peerName: string },
): ForwardBody {
  const content =
    copyTextOf(message) || text(message.content).trim() || text(message.fileName) || 'Mesaj';
  const own = idText(message.senderId) === ctx.ownId;
  // The stored message's own members travel on as they came.
  const same = message as Partial<SendMessageRequest>;
  return {
    content: content.trim(),
    messageType: (text(message.messageType) || 'text') as MessageType,
    fileUrl: same.fileUrl,
    fileName: same.fileName,
    fileSize: same.fileSize,
    mimeType: same.mimeType,
    magnetURI: same.magnetURI,
    attachments: same.attachments,
    forwardedFrom: {
      sourceType: 'dm',
      messageId: messageIdOf(message),
      authorId: idText(message.senderId),
      authorName: own ? ctx.ownName || 'Sen' : ctx.peerName,
      contextId: ctx.peerId,
      contextName: ctx.peerName || 'Direkt mesaj',
      previewText: content,
      createdAt: message.createdAt,
    },
  };
}
