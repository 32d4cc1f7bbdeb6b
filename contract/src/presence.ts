// Who is online, as each viewer may see it.
import type { UserStatus } from './users';

export interface OnlineUserEntry {
  userId: string;
}

export interface UserStatusChangePayload {
  userId: string;
  isOnline: boolean;
  /** The user's chosen status while online. */
  status?: UserStatus;
  /** ISO 8601 time the user went offline. */
  lastSeen?: string;
}

export interface PresenceServerEvents {
  onlineUsers: (users: OnlineUserEntry[]) => void;
  'user-status-change': (payload: UserStatusChangePayload) => void;
}
