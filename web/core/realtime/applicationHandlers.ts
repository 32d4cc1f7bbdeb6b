/**
 * Handlers that live as long as the connection: presence here, and whatever each registered
 * feature keeps (friend-list reloads, message notifications).
 */
import { handleOnlineUsers, handleUserStatusChange } from '../presence';
import { requestNotificationPermissionIfNeeded } from '../shell/notify';
import { realtime } from './connection';
import { realtimeFeatures } from './features';
import { handleRealtimeError } from './refusals';

let installed = false;

export function installApplicationHandlers(): void {
  if (installed) return;
  installed = true;
  realtime.on('onlineUsers', handleOnlineUsers);
  realtime.on('user-status-change', handleUserStatusChange);
  realtime.on('realtime-error', handleRealtimeError);
  for (const feature of realtimeFeatures()) feature.install?.();
  requestNotificationPermissionIfNeeded();
}
