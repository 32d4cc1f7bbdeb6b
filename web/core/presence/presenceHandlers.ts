/**
 * Application-level handlers of the presence events. They take the payload as received and
 * ignore malformed ones.
 */
import { useAppStore } from '../store';

function idText(value: unknown): string | null {
  if (typeof value === 'string' && value) return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return null;
}

/** "onlineUsers": a list of {userId} replaces the presence set. */
export function handleOnlineUsers(payload: unknown): void {
  if (!Array.isArray(payload)) return;
  const entries = payload
    .map((entry) =>
      typeof entry === 'object' && entry !== null
        ? idText((entry as { userId?: unknown }).userId)
        : null,
    )
    .filter((id): id is string => id !== null)
    .map((userId) => ({ userId }));
  useAppStore.getState().setOnlineUsers(entries);
}

/**
 * "user-status-change": {userId, isOnline} adds or removes one id. A `lastSeen` that comes with
 * going offline is kept on the friend entry so its last-seen text starts from now.
 */
export function handleUserStatusChange(payload: unknown): void {
  if (typeof payload !== 'object' || payload === null) return;
  const { userId, isOnline, lastSeen } = payload as {
    userId?: unknown;
    isOnline?: unknown;
    lastSeen?: unknown;
  };
  const id = idText(userId);
  if (id === null || typeof isOnline !== 'boolean') return;
  const state = useAppStore.getState();
  state.updateUserOnlineStatus(id, isOnline);
  if (!isOnline && typeof lastSeen === 'string' && lastSeen) {
    const friends = useAppStore.getState().friends;
    if (friends.some((f) => String(f.id) === id && f.lastSeen !== lastSeen)) {
      state.setFriends(friends.map((f) => (String(f.id) === id ? { ...f, lastSeen } : f)));
    }
  }
}

export const PRESENCE_HANDLERS = {
  onlineUsers: handleOnlineUsers,
  'user-status-change': handleUserStatusChange,
} as const;

/** Whether a user id is in the presence set (exact comparison as text). */
export function useIsOnline(userId: string | null | undefined): boolean {
  return useAppStore((state) =>
    userId === null || userId === undefined ? false : state.onlineUsers.includes(String(userId)),
  );
}
