/**
 * System notifications: the host's "app:show-notification" first, the page's Notification
 * object as the fallback (in a plain browser; inside the host its permission is denied).
 */
import { getDesktopIpc, invokeHost } from '../ipc';

export interface NotificationRequest {
  title: string;
  body: string;
  silent?: boolean;
}

export interface TaggedNotificationRequest extends NotificationRequest {
  tag?: string;
}

function replyOk(reply: unknown): boolean {
  return typeof reply === 'object' && reply !== null && (reply as { ok?: unknown }).ok === true;
}

function pageNotification(): typeof Notification | null {
  return typeof Notification === 'undefined' ? null : Notification;
}

/**
 * For one-off notices (the update notice): may ask for permission. Resolves true when something
 * was shown.
 */
export async function notifyWithFallback(request: NotificationRequest): Promise<boolean> {
  const { title, body, silent = false } = request;
  try {
    if (replyOk(await invokeHost('app:show-notification', { title, body, silent }))) return true;
  } catch {
    // A refusing host counts like no host: try the page's notifications.
  }
  const PageNotification = pageNotification();
  if (!PageNotification) return false;
  try {
    if (PageNotification.permission === 'default') await PageNotification.requestPermission();
    if (PageNotification.permission !== 'granted') return false;
    new PageNotification(title, { body, silent });
    return true;
  } catch {
    return false;
  }
}

/**
 * For frequent notifications (messages, friend requests): never asks for permission; a click on
 * the page notification brings the window forward.
 */
export async function showNativeNotification(request: TaggedNotificationRequest): Promise<void> {
  const { title, body, tag, silent = false } = request;
  const ipc = getDesktopIpc();
  if (ipc) {
    try {
      if (replyOk(await ipc.invoke('app:show-notification', { title, body, silent }))) return;
    } catch {
      // Fall through to the page's notifications.
    }
  }
  const PageNotification = pageNotification();
  if (!PageNotification || PageNotification.permission !== 'granted') return;
  try {
    const shown = new PageNotification(title, { body, tag, silent });
    shown.onclick = () => {
      try {
        window.focus();
      } finally {
        shown.close();
      }
    };
  } catch {
    // Nothing else to show.
  }
}

/** Asks once for the page's notification permission while it is still undecided. */
export function requestNotificationPermissionIfNeeded(): void {
  const PageNotification = pageNotification();
  if (!PageNotification || PageNotification.permission !== 'default') return;
  try {
    void Promise.resolve(PageNotification.requestPermission()).catch(() => undefined);
  } catch {
    // A refused request leaves the toasts.
  }
}
