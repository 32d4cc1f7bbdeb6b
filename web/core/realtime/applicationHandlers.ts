/**
 * Handlers that live as long as the connection: presence, the friend-list reloads and the
 * notifications for messages that are not on screen.
 */
import { PRESENCE_HANDLERS } from '../presence';
import { requestNotificationPermissionIfNeeded } from '../shell/notify';
import { reloadFriendLists } from './bootstrap';
import { realtime } from './connection';
import { RealtimeEvent } from './events';
import { onDirectMessage, onGroupChannelMessage } from './messageNotifications';

let installed = false;

export function installApplicationHandlers(): void {
  if (installed) return;
  installed = true;

  realtime.on(RealtimeEvent.onlineUsers, PRESENCE_HANDLERS.onlineUsers);
  realtime.on(RealtimeEvent.userStatusChange, PRESENCE_HANDLERS['user-status-change']);

  for (const event of [
    RealtimeEvent.friendRequestAcceptedUpdate,
    RealtimeEvent.friendRequestRejectedUpdate,
    RealtimeEvent.userBlockedUpdate,
    RealtimeEvent.userUnblockedUpdate,
  ]) {
    realtime.on(event, () => void reloadFriendLists());
  }

  realtime.on(RealtimeEvent.receiveMessage, onDirectMessage);
  realtime.on(RealtimeEvent.groupChannelMessage, onGroupChannelMessage);

  requestNotificationPermissionIfNeeded();
}
