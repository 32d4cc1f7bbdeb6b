// Realtime event contract shared by the service and the web interface.
// Only plain types and constants live here so that either side can import it
// without pulling in server or browser code.

import type { UserStatus } from './api';

export const ClientEvent = {
  authenticate: 'authenticate',
  pingRequest: 'ping-request',
} as const;

export const ServerEvent = {
  authError: 'auth-error',
  onlineUsers: 'onlineUsers',
  userStatusChange: 'user-status-change',
  pongResponse: 'pong-response',
} as const;

export type ClientEventName = (typeof ClientEvent)[keyof typeof ClientEvent];
export type ServerEventName = (typeof ServerEvent)[keyof typeof ServerEvent];

/** "authenticate": only a valid access token binds a connection; `userId` is informational. */
export interface AuthenticatePayload {
  token: string;
  userId?: string;
}

/** Optional acknowledgement of "authenticate" (the web interface may ignore it). */
export type AuthenticateAck = { ok: true; userId: string } | { ok: false; error: string };

export interface AuthErrorPayload {
  error: string;
}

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

export interface PingPayload {
  /** Milliseconds since the epoch, echoed back unchanged. */
  timestamp: number;
}

export interface ClientToServerEvents {
  authenticate: (payload: AuthenticatePayload | string, ack?: (result: AuthenticateAck) => void) => void;
  'ping-request': (payload: PingPayload) => void;
}

export interface ServerToClientEvents {
  'auth-error': (payload: AuthErrorPayload) => void;
  onlineUsers: (users: OnlineUserEntry[]) => void;
  'user-status-change': (payload: UserStatusChangePayload) => void;
  'pong-response': (payload: PingPayload) => void;
}

/**
 * Every event relayed from one user to another carries `from`, set by the
 * service to the sending connection's user; a `from` in the sent payload is
 * replaced, never trusted.
 */
export type Relayed<T> = T & { from: string };
