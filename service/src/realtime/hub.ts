import type { Server as HttpServer } from 'node:http';
import { Server } from 'socket.io';
import type { UserStatus } from '../contract/api';
import type { OnlineUserEntry, UserStatusChangePayload } from '../contract/events';
import { isAllowedOrigin } from '../http/cors';
import { AUTHENTICATED_ROOM, userRoom, type AppServer, type AppSocket } from './types';

/**
 * The one Socket.IO server: which user each connection belongs to, who is
 * online, and delivery of events to every connection of a user.
 */
export class RealtimeHub {
  readonly io: AppServer;
  private readonly connections = new Map<string, Set<string>>();
  private readonly statuses = new Map<string, UserStatus>();

  constructor(httpServer: HttpServer) {
    this.io = new Server(httpServer, {
      serveClient: false,
      maxHttpBufferSize: 1_000_000,
      cors: {
        // Non-browser clients send no Origin; browsers only from our own origins.
        origin: (origin, callback) => callback(null, origin === undefined || isAllowedOrigin(origin)),
        methods: ['GET', 'POST'],
      },
    });
  }

  /** Delivers an event to every connection of the user (none when offline). */
  emitToUser(userId: string, event: string, payload: unknown): void {
    (this.io as unknown as Server).to(userRoom(userId)).emit(event, payload);
  }

  isOnline(userId: string): boolean {
    return this.connections.has(userId);
  }

  /** Online users as others see them: invisible users are left out, except for themselves. */
  onlineUsers(viewerId: string): OnlineUserEntry[] {
    const list: OnlineUserEntry[] = [];
    for (const userId of this.connections.keys()) {
      if (userId === viewerId || this.statuses.get(userId) !== 'invisible') list.push({ userId });
    }
    return list;
  }

  /** Binds a connection to a user; tells others when the user's first connection arrives. */
  attach(socket: AppSocket, userId: string, status: UserStatus): void {
    socket.data.userId = userId;
    void socket.join([userRoom(userId), AUTHENTICATED_ROOM]);
    let sockets = this.connections.get(userId);
    const first = sockets === undefined;
    if (!sockets) this.connections.set(userId, (sockets = new Set()));
    sockets.add(socket.id);
    this.statuses.set(userId, status);
    if (first && status !== 'invisible') this.announce({ userId, isOnline: true, status });
  }

  /** Unbinds a connection; returns true when it was the user's last one. */
  detach(socket: AppSocket, lastSeen: string): boolean {
    const userId = socket.data.userId;
    if (!userId) return false;
    socket.data.userId = undefined;
    void socket.leave(userRoom(userId));
    void socket.leave(AUTHENTICATED_ROOM);
    const sockets = this.connections.get(userId);
    if (!sockets) return false;
    sockets.delete(socket.id);
    if (sockets.size > 0) return false;
    this.connections.delete(userId);
    const status = this.statuses.get(userId);
    this.statuses.delete(userId);
    if (status !== 'invisible') this.announce({ userId, isOnline: false, lastSeen });
    return true;
  }

  /** A connected user chose another status: going invisible looks like going offline. */
  statusChanged(userId: string, previous: UserStatus, next: UserStatus): void {
    if (!this.connections.has(userId)) return;
    this.statuses.set(userId, next);
    if (next === 'invisible' && previous !== 'invisible') {
      this.announce({ userId, isOnline: false, lastSeen: new Date().toISOString() });
    } else if (next !== 'invisible') {
      this.announce({ userId, isOnline: true, status: next });
    }
  }

  // Presence goes to every other signed-in connection for now; the friends
  // and privacy rules narrow the audience here once they exist.
  private announce(change: UserStatusChangePayload): void {
    this.io.to(AUTHENTICATED_ROOM).except(userRoom(change.userId)).emit('user-status-change', change);
  }

  close(): Promise<void> {
    return new Promise((resolve) => {
      void this.io.close(() => resolve());
    });
  }
}
