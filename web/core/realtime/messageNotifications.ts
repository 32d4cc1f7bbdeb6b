/** Application-wide notifications for direct and group messages that are not on screen. */
import { maybeNotifyMessage } from '../shell/messageNotifications';
import { useAppStore } from '../store';
import { userIdOf } from '../types';

export const REPEAT_WINDOW_MS = 2000;
const PREVIEW_LIMIT = 100;

type Json = Record<string, unknown>;

function record(value: unknown): Json {
  return typeof value === 'object' && value !== null ? (value as Json) : {};
}

function idText(value: unknown): string {
  return typeof value === 'string' || typeof value === 'number' ? String(value) : '';
}

function pageVisible(): boolean {
  return typeof document === 'undefined' || document.visibilityState === 'visible';
}

/** Remembers ids for a short while so that a repeated delivery notifies once. */
export class RecentIds {
  private readonly ids = new Set<string>();
  constructor(private readonly windowMs: number = REPEAT_WINDOW_MS) {}

  /** True when the id was seen within the window; otherwise remembers it. */
  seen(id: string): boolean {
    if (!id) return false;
    if (this.ids.has(id)) return true;
    this.ids.add(id);
    setTimeout(() => this.ids.delete(id), this.windowMs);
    return false;
  }
}

const recentDirect = new RecentIds();
const recentGroup = new RecentIds();

export function directMessagePreview(message: Json): string {
  if (message.isSingleUse === true) return 'Tek görünümlük mesaj';
  if (message.isE2EE === true) return 'Yeni mesaj';
  const content = typeof message.content === 'string' ? message.content : '';
  const type = typeof message.messageType === 'string' ? message.messageType : undefined;
  if (content.startsWith('data:') || (type !== undefined && type !== 'text')) {
    return type ? `[${type}]` : 'Medya';
  }
  return content || 'Yeni mesaj';
}

export function onDirectMessage(payload: unknown): void {
  const message = record(payload);
  const state = useAppStore.getState();
  const ownId = userIdOf(state.user);
  const senderId = idText(message.senderId);
  if (!ownId || senderId === ownId) return;
  const receiverId = idText(message.receiverId);
  if (receiverId && receiverId !== ownId) return;
  if (state.activePage === 'messages' && state.activeDmUserId === senderId && pageVisible()) return;
  const messageId = idText(message._id ?? message.id);
  if (recentDirect.seen(messageId)) return;
  const friend = state.friends.find((f) => String(f.id) === senderId);
  maybeNotifyMessage({
    senderName: friend?.name || 'Birisi',
    preview: directMessagePreview(message),
    tag: `dm-${senderId}-${messageId || 'm'}`,
    kind: 'dm',
  });
}

export function groupMessageText(message: Json): string {
  if (message.isExpired === true || Boolean(message.expiredContentDeletedAt)) return 'Süreli mesaj';
  if (message.isSingleUse === true) return 'Tek görünümlük mesaj';
  const content = typeof message.content === 'string' ? message.content : '';
  return content.replace(/\s+/g, ' ').trim().slice(0, PREVIEW_LIMIT);
}

export function onGroupChannelMessage(payload: unknown): void {
  const event = record(payload);
  const groupId = idText(event.groupId);
  const message = record(event.message);
  const state = useAppStore.getState();
  if (state.activePage === 'groups' && state.selectedGroupId === groupId && pageVisible()) return;
  const messageId = idText(message._id);
  if (recentGroup.seen(messageId)) return;
  const group = state.myGroups.find((g) => {
    const entry = g as unknown as Json;
    return idText(entry._id) === groupId || idText(entry.id) === groupId;
  });
  const sender = record(message.sender);
  const senderName = typeof sender.name === 'string' && sender.name ? sender.name : 'Birisi';
  const title = group?.groupName || 'Grup';
  maybeNotifyMessage({
    senderName: title,
    preview: `${senderName}: ${groupMessageText(message) || 'Yeni mesaj'}`,
    tag: `gcm-home-${messageId || groupId}`,
    kind: 'group_text',
  });
}
