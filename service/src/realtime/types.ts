import type { Server, Socket } from 'socket.io';
import type { ClientToServerEvents, ServerToClientEvents } from '@velmora/contract';

export interface SocketData {
  /** Set only by a valid access token in "authenticate"; cleared when that token runs out. */
  userId?: string;
  /** The user this connection shows online, also while it re-authenticates after its token ran out. */
  presenceOf?: string;
  /** The sign-in session of the token that authenticated it; its end closes the connection. */
  sessionId?: string;
}

export type AppServer = Server<ClientToServerEvents, ServerToClientEvents, Record<string, never>, SocketData>;
export type AppSocket = Socket<ClientToServerEvents, ServerToClientEvents, Record<string, never>, SocketData>;

export const AUTHENTICATED_ROOM = 'authenticated';

export function userRoom(userId: string): string {
  return `user:${userId}`;
}
