import type { Server, Socket } from 'socket.io';
import type { ClientToServerEvents, ServerToClientEvents } from '@velmora/contract';

export interface SocketData {
  /** Set only by a valid access token in "authenticate". */
  userId?: string;
}

export type AppServer = Server<ClientToServerEvents, ServerToClientEvents, Record<string, never>, SocketData>;
export type AppSocket = Socket<ClientToServerEvents, ServerToClientEvents, Record<string, never>, SocketData>;

export const AUTHENTICATED_ROOM = 'authenticated';

export function userRoom(userId: string): string {
  return `user:${userId}`;
}
