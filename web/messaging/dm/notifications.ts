/** The notification of a direct message that is not on screen. */
import type { DirectMessageAnswer, Wire } from '@velmora/contract';
import { pageVisible, RecentIds } from '../../core/realtime';
import { maybeNotifyMessage } from '../../core/shell';
import { useAppStore } from '../../core/store';
import { idText, record, userIdOf } from '../../core/wire';
import { useSocialStore } from '../../social';
import { useMessagingStore } from '../store';

const recentDirect = new RecentIds();

export function directMessagePreview(payload: unknown): string {
  const message = record(payload);
  if (message.isSingleUse === true) return 'Tek görünümlük mesaj';
  if (message.isE2EE === true) return 'Yeni mesaj';
  const content = typeof message.content === 'string' ? message.content : '';
  const type = typeof message.messageType === 'string' ? message.messageType : undefined;
  if (content.startsWith('data:') || (type !== undefined && type !== 'text')) {
    return type ? `[${type}]` : 'Medya';
  }
  return content || 'Yeni mesaj';
}

/**
 * Own messages, messages between others, the partner of the open and visible conversation and a
 * repeat of the same id within 2 s stay silent; the rest notify.
 */
export function onDirectMessage(message: Wire<DirectMessageAnswer>): void {
  const state = useAppStore.getState();
  const ownId = userIdOf(state.user);
  const senderId = idText(message.senderId);
  if (!ownId || senderId === ownId) return;
  const receiverId = idText(message.receiverId);
  if (receiverId && receiverId !== ownId) return;
  const onScreen = useMessagingStore.getState().activeDmUserId === senderId;
  if (state.activePage === 'messages' && onScreen && pageVisible()) return;
  const messageId = idText(message._id) || idText(message.id);
  if (recentDirect.seen(messageId)) return;
  const friend = useSocialStore.getState().friends.find((f) => String(f.id) === senderId);
  maybeNotifyMessage({
    senderName: friend?.name || 'Birisi',
    preview: directMessagePreview(message),
    tag: `dm-${senderId}-${messageId || 'm'}`,
    kind: 'dm',
  });
}
