/** The notification of a group channel message that is not on screen. */
import type { GroupChannelMessagePayload, Wire } from '@velmora/contract';
import { pageVisible, RecentIds } from '../core/realtime';
import { maybeNotifyMessage } from '../core/shell';
import { useAppStore } from '../core/store';
import { idText, record, text } from '../core/wire';
import { useGroupsStore } from './store';

const PREVIEW_LIMIT = 100;
const recentGroup = new RecentIds();

export function groupMessageText(message: unknown): string {
  const fields = record(message);
  if (fields.isExpired === true || Boolean(fields.expiredContentDeletedAt)) return 'Süreli mesaj';
  if (fields.isSingleUse === true) return 'Tek görünümlük mesaj';
  return text(fields.content).replace(/\s+/g, ' ').trim().slice(0, PREVIEW_LIMIT);
}

export function onGroupChannelMessage(payload: Wire<GroupChannelMessagePayload>): void {
  const groupId = idText(payload.groupId);
  const message = record(payload.message);
  const state = useAppStore.getState();
  if (state.activePage === 'groups' && state.selectedGroupId === groupId && pageVisible()) return;
  const messageId = idText(message._id);
  if (recentGroup.seen(messageId)) return;
  const group = useGroupsStore.getState().myGroups.find((g) => {
    const entry = record(g);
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
