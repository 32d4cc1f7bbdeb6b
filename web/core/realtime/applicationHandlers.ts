/**
 * Handlers that live as long as the connection: presence, the friend-list reloads and the
 * notifications for messages that are not on screen.
 */
import { PRESENCE_HANDLERS } from '../presence';
import { requestNotificationPermissionIfNeeded } from '../shell/notify';
import { reloadFriendLists } from './bootstrap';
import { realtime } from './connection';
import { onDirectMessage, onGroupChannelMessage } from './messageNotifications';

let installed = false;

export function installApplicationHandlers(): void {
  if (installed) return;
  installed = true;

  realtime.on('onlineUsers', PRESENCE_HANDLERS.onlineUsers);
  realtime.on('user-status-change', PRESENCE_HANDLERS['user-status-change']);

  for (const event of [
    'friend-request-accepted-update',
    'friend-request-rejected-update',
    'user-blocked-update',
    'user-unblocked-update',
  ] as const) {
    realtime.on(event, () => void reloadFriendLists());
  }

  realtime.on('receiveMessage', onDirectMessage);
  realtime.on('group-channel-message', onGroupChannelMessage);

  requestNotificationPermissionIfNeeded();
}
