/**
 * Application-level handlers of the presence events. They take the payload as received and
 * ignore malformed ones.
 */
import type { UserStatusChangePayload } from '@velmora/contract';
import { useAppStore } from '../store';
import { idText, list, record, wire } from '../wire';

/** "onlineUsers": a list of {userId} replaces the presence set. */
export function handleOnlineUsers(payload: unknown): void {
  if (!Array.isArray(payload)) return;
  const entries = list(payload)
    .map((entry) => idText(record(entry).userId))
    .filter((id) => id !== '')
    .map((userId) => ({ userId }));
  useAppStore.getState().setOnlineUsers(entries);
}

/** "user-status-change": {userId, isOnline} adds or removes one id. */
export function handleUserStatusChange(payload: unknown): void {
  const change = wire<UserStatusChangePayload>(payload);
  const id = idText(change.userId);
  if (id === '' || typeof change.isOnline !== 'boolean') return;
  useAppStore.getState().updateUserOnlineStatus(id, change.isOnline);
}

/** Whether a user id is in the presence set (exact comparison as text). */
export function useIsOnline(userId: string | null | undefined): boolean {
  return useAppStore((state) =>
    userId === null || userId === undefined ? false : state.onlineUsers.includes(String(userId)),
  );
}
