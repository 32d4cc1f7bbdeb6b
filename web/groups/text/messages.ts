/**
 * The message list of an open channel: pages loaded back in time, live messages, read marks, and
 * the rules for unread counters and notifications.
 */
import { idText, list, record, text } from '../../core/wire';
import { refId } from '../model';

export const PAGE_SIZE = 80;
export const COMPACT_WINDOW_MS = 300_000;
export const MAX_UPLOAD_BYTES = 52_428_800;

export interface ChannelMessage {
  _id: string;
  senderId: string;
  senderName: string;
  senderImage?: string;
  content: string;
  createdAt: string;
  messageType: string;
  raw: Record<string, unknown>;
}

export function messageOf(value: unknown): ChannelMessage {
  const m = record(value);
  const sender = record(m.sender);
  const message: ChannelMessage = {
    _id: refId(m),
    senderId: refId(m.sender),
    senderName: text(sender.name),
    content: text(m.content),
    createdAt: text(m.createdAt),
    messageType: text(m.messageType) || 'text',
    raw: m,
  };
  const image = text(sender.profileImage);
  if (image) message.senderImage = image;
  return message;
}

/** A page answer (newest first) as a list oldest first. */
export function pageOf(body: unknown): ChannelMessage[] {
  return list(record(body).messages)
    .map(messageOf)
    .filter((m) => m._id)
    .reverse();
}

/**
 * An older page put in front of the list. Messages already listed (a page boundary moved by
 * messages that arrived meanwhile) are left out, so nothing shows twice.
 */
export function prependPage(current: readonly ChannelMessage[], older: readonly ChannelMessage[]) {
  const known = new Set(current.map((m) => m._id));
  return [...older.filter((m) => !known.has(m._id)), ...current];
}

/** A page shorter than the limit is the last one. */
export function hasMoreAfter(page: readonly unknown[]): boolean {
  return page.length >= PAGE_SIZE;
}

/** A live or sent message; one already listed is replaced in place. */
export function appendMessage(current: readonly ChannelMessage[], message: ChannelMessage) {
  const at = current.findIndex((m) => m._id === message._id);
  if (at < 0) return [...current, message];
  const next = [...current];
  next[at] = message;
  return next;
}

export function replaceMessage(current: readonly ChannelMessage[], message: ChannelMessage) {
  return current.map((m) => (m._id === message._id ? message : m));
}

export function removeMessage(current: readonly ChannelMessage[], messageId: string) {
  return current.filter((m) => m._id !== messageId);
}

/** One member's reaction given or taken back, as "channel-reaction-updated" tells it. */
export interface ReactionChange {
  messageId: string;
  emoji: string;
  userId: string;
  added: boolean;
}

/**
 * The change applied to the message's reaction list: the user added once to (or taken out of)
 * that emoji's entry; an entry nobody holds any more goes, a new emoji comes last.
 */
export function applyReactionChange(current: readonly ChannelMessage[], change: ReactionChange) {
  return current.map((m) => {
    if (m._id !== change.messageId) return m;
    const entries = list(m.raw.reactions).map(record);
    const at = entries.findIndex((entry) => text(entry.emoji) === change.emoji);
    const users = at < 0 ? [] : list(entries[at].users).map(refId);
    const next = change.added
      ? users.includes(change.userId)
        ? users
        : [...users, change.userId]
      : users.filter((id) => id !== change.userId);
    const entry = { emoji: change.emoji, users: next };
    const reactions =
      at < 0 ? [...entries, entry] : entries.map((old, i) => (i === at ? entry : old));
    return { ...m, raw: { ...m.raw, reactions: reactions.filter((r) => list(r.users).length > 0) } };
  });
}

/** Adds a reader once to each listed message and keeps `readCount` in step. */
export function applyReads(
  current: readonly ChannelMessage[],
  readerId: string,
  messageIds: readonly string[],
  readAt: string,
): ChannelMessage[] {
  const ids = new Set(messageIds);
  return current.map((m) => {
    if (!ids.has(m._id)) return m;
    const readBy = list(m.raw.readBy);
    if (readBy.some((r) => refId(record(r).userId) === readerId)) return m;
    const next = [...readBy, { userId: readerId, readAt }];
    return { ...m, raw: { ...m.raw, readBy: next, readCount: next.length } };
  });
}

export function readCount(message: ChannelMessage): number {
  const count = message.raw.readCount;
  return typeof count === 'number' ? count : list(message.raw.readBy).length;
}

/** "Görüldü" for one reader, else the count; nothing on others' or view-once messages. */
export function readMark(message: ChannelMessage, ownId: string): string {
  if (message.senderId !== ownId || message.raw.isSingleUse === true) return '';
  const count = readCount(message);
  if (count <= 0) return '';
  return count === 1 ? 'Görüldü' : `${count} kişi gördü`;
}

/** Compact: right after a message of the same sender, less than five minutes later. */
export function isCompact(previous: ChannelMessage | undefined, message: ChannelMessage): boolean {
  if (!previous || previous.senderId !== message.senderId) return false;
  const gap = Date.parse(message.createdAt) - Date.parse(previous.createdAt);
  return Number.isFinite(gap) && gap >= 0 && gap < COMPACT_WINDOW_MS;
}

export function isExpired(message: ChannelMessage, now = Date.now()): boolean {
  const raw = message.raw;
  if (raw.isExpired === true || Boolean(raw.expiredContentDeletedAt)) return true;
  const expires = typeof raw.expiresAt === 'string' ? Date.parse(raw.expiresAt) : NaN;
  return Number.isFinite(expires) && expires <= now;
}

/** Files over the limit, alone or together, are refused before anything is uploaded. */
export function filesTooLarge(sizes: readonly number[]): boolean {
  let total = 0;
  for (const size of sizes) {
    if (size > MAX_UPLOAD_BYTES) return true;
    total += size;
  }
  return total > MAX_UPLOAD_BYTES;
}

export type ChannelNotificationLevel = 'all' | 'mentions' | 'none';

export const CHANNEL_NOTIFICATION_PREFIX = 'ch_notif_';

export function readChannelLevel(channelId: string): ChannelNotificationLevel {
  try {
    const value = localStorage.getItem(CHANNEL_NOTIFICATION_PREFIX + channelId);
    return value === 'mentions' || value === 'none' ? value : 'all';
  } catch {
    return 'all';
  }
}

export function writeChannelLevel(channelId: string, level: ChannelNotificationLevel): void {
  try {
    localStorage.setItem(CHANNEL_NOTIFICATION_PREFIX + channelId, level);
  } catch {
    // A full or blocked storage keeps the default.
  }
}

/** What the page knows when an event about a channel arrives. */
export interface ChannelScreen {
  ownId: string;
  openChannelId: string | null;
  visible: boolean;
  panelOpen: boolean;
}

/** Whether the channel is in front of the user right now. */
export function channelOnScreen(screen: ChannelScreen, channelId: string): boolean {
  return screen.openChannelId === channelId && screen.visible && !screen.panelOpen;
}

/** "channel-activity" raises the counter unless it is own, silenced or already on screen. */
export function countsAsUnread(
  screen: ChannelScreen,
  channelId: string,
  senderId: string,
  level: ChannelNotificationLevel,
): boolean {
  if (senderId === screen.ownId || level === 'none') return false;
  return !channelOnScreen(screen, channelId);
}

/** A channel message notifies unless it is own, silenced or its channel is on screen. */
export function notifiesChannelMessage(
  screen: ChannelScreen,
  channelId: string,
  senderId: string,
  level: ChannelNotificationLevel,
): boolean {
  if (senderId === screen.ownId || level === 'none') return false;
  return !channelOnScreen(screen, channelId);
}

export function notificationPreview(message: ChannelMessage): string {
  const author = message.senderName || 'Birisi';
  const body =
    message.raw.isSingleUse === true
      ? 'Tek görünümlük mesaj'
      : message.content.replace(/\s+/g, ' ').trim().slice(0, 100);
  return `${author}: ${body || 'Yeni mesaj'}`;
}

export function messageIdsOf(value: unknown): string[] {
  return list(value).map(idText).filter(Boolean);
}

/** The notification choices of a channel: value, label, hint. */
export const NOTIFICATION_CHOICES: [ChannelNotificationLevel, string, string][] = [
  ['all', '🔔 Tüm Mesajlar', 'Her mesajda bildirim al'],
  ['mentions', '💬 Sadece Bahsetmeler', 'Sadece @mention bildirim'],
  ['none', '🔕 Sessiz', 'Bildirim alma'],
];

/** The expiry choices of the composer, in seconds. */
export const EXPIRY_CHOICES: [number, string][] = [
  [5, '5s'],
  [10, '10s'],
  [30, '30s'],
  [60, '1dk'],
  [300, '5dk'],
  [3600, '1sa'],
];

/** An expiry as the composer's chip shows it. */
export function expiryLabel(seconds: number): string {
  if (seconds < 60) return `${seconds}s`;
  if (seconds < 3600) return `${Math.round(seconds / 60)}dk`;
  return `${Math.round(seconds / 3600)}sa`;
}

/** A message time, Turkish hours and minutes. */
export function timeText(iso: string): string {
  const d = new Date(iso);
  return Number.isNaN(d.getTime())
    ? ''
    : d.toLocaleTimeString('tr-TR', { hour: '2-digit', minute: '2-digit' });
}

/** What a quote or a copy shows of a message. */
export function messagePreview(message: ChannelMessage, limit = 100): string {
  if (message.raw.isSingleUse === true) return 'Tek görünümlük mesaj';
  const body = message.content.trim();
  if (!body) return message.raw.fileUrl || list(message.raw.attachments).length ? '📎 Dosya' : '';
  return body.length > limit ? `${body.slice(0, limit)}…` : body;
}
