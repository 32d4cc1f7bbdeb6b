/** Notifications for incoming messages and friend requests: sound, toast, system notification. */
import { notificationAllowed, type NotificationKind } from './notificationPrefs';
import { showNativeNotification } from './notify';
import { playNotificationSound } from './sounds';
import { showTitledToast } from './toasts';

const MESSAGE_TOAST_MS = 4500;
const FRIEND_REQUEST_TOAST_MS = 5000;
const PREVIEW_LIMIT = 100;
const FALLBACK_TITLE = 'Velmora';

export interface MessageNotification {
  senderName?: string | null;
  preview?: string | null;
  tag?: string;
  /** Which preference decides; without it the notification is always shown. */
  kind?: NotificationKind;
  /** The message mentions the user (lets it through a "mentions" preference). */
  mentioned?: boolean;
}

function clean(text: string | null | undefined): string {
  return typeof text === 'string' ? text.replace(/\s+/g, ' ').trim() : '';
}

/** "Ayşe: merhaba", white space collapsed, cut to 100 characters plus "...". */
export function messageNotificationText(
  senderName: string | null | undefined,
  preview: string | null | undefined,
): string {
  if (clean(preview) === '') return 'Yeni mesaj';
  const name = typeof senderName === 'string' ? senderName : '';
  const full = clean(name ? `${name}: ${preview}` : `${preview}`);
  return full.length > PREVIEW_LIMIT ? `${full.slice(0, PREVIEW_LIMIT)}...` : full;
}

export function maybeNotifyMessage(notification: MessageNotification): void {
  const { senderName, preview, tag, kind, mentioned = false } = notification;
  if (clean(senderName) === '' && clean(preview) === '') return;
  if (kind && !notificationAllowed(kind, mentioned)) return;

  playNotificationSound();
  const title = clean(senderName) || FALLBACK_TITLE;
  const text = messageNotificationText(senderName, preview);
  showTitledToast(title, text, { duration: MESSAGE_TOAST_MS });
  void showNativeNotification({ title, body: text, tag, silent: true });
}

export function maybeNotifyFriendRequest(
  name?: string | null,
  tag: string = 'velmora-friend-req',
): void {
  const who = clean(name) || 'Birisi';
  playNotificationSound();
  showTitledToast('Arkadaşlık isteği', `${who} size istek gönderdi`, {
    kind: 'info',
    duration: FRIEND_REQUEST_TOAST_MS,
  });
  void showNativeNotification({
    title: 'Arkadaşlık isteği',
    body: `${who} size arkadaşlık isteği gönderdi`,
    tag: `${tag}-${who}`,
    silent: true,
  });
}
