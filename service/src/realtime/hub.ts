import type { Server as HttpServer } from 'node:http';
import { Server } from 'socket.io';
import type { OnlineUserEntry, ServerEventName, ServerToClientEvents, UserStatus, UserStatusChangePayload } from '@velmora/contract';
import { isAllowedOrigin } from '../http/cors';
import { AUTHENTICATED_ROOM, userRoom, type AppServer, type AppSocket } from './types';

/** Who may see whose presence; decided outside the hub (friends and privacy settings). */
export interface PresencePolicy {
  canSeeOnline(viewerId: string, subjectId: string): boolean;
  canSeeLastSeen(viewerId: string, subjectId: string): boolean;
}

const EVERYONE: PresencePolicy = { canSeeOnline: () => true, canSeeLastSeen: () => true };

/**
 * The one Socket.IO server: which user each connection belongs to, who is
 * online, and delivery of events to every connection of a user.
 */
export class RealtimeHub {
  readonly io: AppServer;
  private readonly connections = new Map<string, Set<string>>();
  private readonly statuses = new Map<string, UserStatus>();
  private readonly attachListeners: ((userId: string) => void)[] = [];

  constructor(
    httpServer: HttpServer,
    private readonly policy: PresencePolicy = EVERYONE,
  ) {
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
  emitToUser<E extends ServerEventName>(userId: string, event: E, ...args: Parameters<ServerToClientEvents[E]>): void {
    this.io.to(userRoom(userId)).emit(event, ...args);
  }

  /** Runs after every authenticated connection (for example to deliver what waited). */
  onAttach(listener: (userId: string) => void): void {
    this.attachListeners.push(listener);
  }

  isOnline(userId: string): boolean {
    return this.connections.has(userId);
  }

  /** Whether the viewer may see the subject online right now. */
  visiblyOnline(viewerId: string, subjectId: string): boolean {
    if (!this.connections.has(subjectId)) return false;
    if (viewerId === subjectId) return true;
    return this.statuses.get(subjectId) !== 'invisible' && this.policy.canSeeOnline(viewerId, subjectId);
  }

  /** Online users as the viewer may see them: invisible and hidden users are left out, except oneself. */
  onlineUsers(viewerId: string): OnlineUserEntry[] {
    const list: OnlineUserEntry[] = [];
    for (const userId of this.connections.keys()) {
      if (this.visiblyOnline(viewerId, userId)) list.push({ userId });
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
    for (const listener of this.attachListeners) {
      try {
        listener(userId);
      } catch (error) {
        console.error('[service] attach listener failed:', error);
      }
    }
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

  /**
   * The rules between users changed (friendship, block, privacy settings): each
   * online viewer is told the subject's presence as it may now see it. Viewers
   * that lost sight of the subject see it go offline, without a last-seen time.
   */
  presenceRulesChanged(subjectId: string, viewerIds?: string[]): void {
    if (!this.connections.has(subjectId) || this.statuses.get(subjectId) === 'invisible') return;
    const status = this.statuses.get(subjectId);
    for (const viewerId of viewerIds ?? [...this.connections.keys()]) {
      if (viewerId === subjectId || !this.connections.has(viewerId)) continue;
      const change: UserStatusChangePayload = this.policy.canSeeOnline(viewerId, subjectId)
        ? { userId: subjectId, isOnline: true, status }
        : { userId: subjectId, isOnline: false };
      this.emitToUser(viewerId, 'user-status-change', change);
    }
  }

  // Presence reaches only the online users the subject's privacy settings allow;
  // the last-seen time only those its own setting allows.
  private announce(change: UserStatusChangePayload): void {
    for (const viewerId of this.connections.keys()) {
      if (viewerId === change.userId || !this.policy.canSeeOnline(viewerId, change.userId)) continue;
      const payload = { ...change };
      if (payload.lastSeen !== undefined && !this.policy.canSeeLastSeen(viewerId, change.userId)) delete payload.lastSeen;
      this.emitToUser(viewerId, 'user-status-change', payload);
    }
  }

  close(): Promise<void> {
    return new Promise((resolve) => {
      void this.io.close(() => resolve());
    });
  }
}
