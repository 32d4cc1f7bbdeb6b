import type { Server as HttpServer } from 'node:http';
import { Server } from 'socket.io';
import type { OnlineUserEntry, ServerEventName, ServerToClientEvents, UserStatus, UserStatusChangePayload } from '@velmora/contract';
import { isAllowedOrigin } from '../http/cors';
import { TOO_MANY_CONNECTIONS_TEXT } from './budgets';
import { AUTHENTICATED_ROOM, userRoom, type AppServer, type AppSocket } from './types';

/**
 * Who may see whose presence; decided outside the hub (friends and privacy settings). The
 * list forms answer for many users with a few look-ups, so that a connection never costs a
 * look-up per other connected user.
 */
export interface PresencePolicy {
  canSeeOnline(viewerId: string, subjectId: string): boolean;
  /** Of the candidates, those who may see the subject online. */
  onlineViewers(subjectId: string, candidates: string[]): string[];
  /** Of the candidates, those who may see the subject's last-seen time. */
  lastSeenViewers(subjectId: string, candidates: string[]): Set<string>;
  /** Of the subjects, those the viewer may see online. */
  visibleOnline(viewerId: string, subjects: string[]): string[];
}

/**
 * Runs when a connection is bound to a user. `resumed`: the same connection authenticated again
 * after its token ran out, so what arrived meanwhile was not pushed to it.
 */
export type AttachListener = (userId: string, resumed: boolean) => void;

/**
 * Runs when a connection stops acting for a user (its token ran out, it signed in as someone
 * else, it closed), before it can receive anything more: features take it out of what they
 * placed it in (voice seats, ringing calls).
 */
export type ReleaseListener = (socket: AppSocket, userId: string) => void;

interface Presence {
  /** Authenticated connections: they receive the user's events. */
  live: Set<AppSocket>;
  /** Connections whose token ran out and that are re-authenticating: they keep the user shown online. */
  held: Set<AppSocket>;
  /** Both of the above, oldest first: beyond the cap the first is closed. */
  all: Set<AppSocket>;
  status: UserStatus;
}

/**
 * The one Socket.IO server: which user and session each connection belongs to, who is online,
 * and delivery of events to every connection of a user.
 */
export class RealtimeHub {
  readonly io: AppServer;
  private readonly presence = new Map<string, Presence>();
  private readonly sessions = new Map<string, Set<AppSocket>>();
  private readonly attachListeners: AttachListener[] = [];
  private readonly releaseListeners: ReleaseListener[] = [];
  /** Group and channel rooms a connection was in when its token ran out, for the same user's return. */
  private readonly parked = new WeakMap<AppSocket, { userId: string; rooms: string[] }>();

  constructor(
    httpServer: HttpServer,
    private readonly policy: PresencePolicy,
    private readonly connectionsPerUser = Infinity,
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

  /** Delivers an event to every authenticated connection of the user (none when offline). */
  emitToUser<E extends ServerEventName>(userId: string, event: E, ...args: Parameters<ServerToClientEvents[E]>): void {
    this.io.to(userRoom(userId)).emit(event, ...args);
  }

  /** Delivers an event to one connection only (the one that rang, the one in a room, ...). */
  emitToSocket<E extends ServerEventName>(socketId: string, event: E, ...args: Parameters<ServerToClientEvents[E]>): void {
    this.io.to(socketId).emit(event, ...args);
  }

  /** Runs after every authenticated connection (for example to deliver what waited). */
  onAttach(listener: AttachListener): void {
    this.attachListeners.push(listener);
  }

  /** Runs whenever a connection stops acting for its user (see `ReleaseListener`). */
  onRelease(listener: ReleaseListener): void {
    this.releaseListeners.push(listener);
  }

  /** Whether a connection of the user receives events right now. */
  isOnline(userId: string): boolean {
    return (this.presence.get(userId)?.live.size ?? 0) > 0;
  }

  /** Whether the viewer may see the subject online right now. */
  visiblyOnline(viewerId: string, subjectId: string): boolean {
    const subject = this.presence.get(subjectId);
    if (!subject) return false;
    if (viewerId === subjectId) return true;
    return subject.status !== 'invisible' && this.policy.canSeeOnline(viewerId, subjectId);
  }

  /** Online users as the viewer may see them: invisible and hidden users are left out, except oneself. */
  onlineUsers(viewerId: string): OnlineUserEntry[] {
    const others: string[] = [];
    for (const [userId, entry] of this.presence) {
      if (userId !== viewerId && entry.status !== 'invisible') others.push(userId);
    }
    const visible = this.policy.visibleOnline(viewerId, others);
    const self = this.presence.has(viewerId) ? [viewerId] : [];
    return [...self, ...visible].map((userId) => ({ userId }));
  }

  /**
   * Binds a connection to a user and session (again, after a renewed token); tells others when
   * the user's first connection arrives.
   */
  attach(socket: AppSocket, userId: string, status: UserStatus, sessionId: string | null): void {
    const wasLive = socket.data.userId === userId;
    const resumed = !wasLive && this.presence.get(userId)?.held.has(socket) === true;
    this.bindSession(socket, sessionId);
    socket.data.userId = userId;
    socket.data.presenceOf = userId;
    void socket.join([userRoom(userId), AUTHENTICATED_ROOM]);
    const parked = this.parked.get(socket);
    this.parked.delete(socket);
    // Back after a renewed token: the group and channel views it had open are its again (what
    // reaches them is still decided per event from the stored membership).
    if (resumed && parked?.userId === userId) void socket.join(parked.rooms);
    let entry = this.presence.get(userId);
    const first = entry === undefined;
    if (!entry) this.presence.set(userId, (entry = { live: new Set(), held: new Set(), all: new Set(), status }));
    entry.held.delete(socket);
    entry.live.add(socket);
    entry.all.add(socket);
    entry.status = status;
    this.closeOldest(entry);
    if (first && status !== 'invisible') this.announce({ userId, isOnline: true, status });
    if (wasLive) return;
    for (const listener of this.attachListeners) {
      try {
        listener(userId, resumed);
      } catch (error) {
        console.error('[service] attach listener failed:', error);
      }
    }
  }

  /**
   * The connection's token ran out: it receives nothing more until it authenticates again, but
   * keeps its user shown online meanwhile, so that a renewal does not flicker presence.
   */
  suspend(socket: AppSocket): void {
    const userId = socket.data.userId;
    if (!userId) return;
    socket.data.userId = undefined;
    const rooms = [...socket.rooms].filter((room) => room !== socket.id);
    for (const room of rooms) void socket.leave(room);
    this.parked.set(socket, {
      userId,
      rooms: rooms.filter((room) => room !== AUTHENTICATED_ROOM && room !== userRoom(userId)),
    });
    for (const listener of this.releaseListeners) {
      try {
        listener(socket, userId);
      } catch (error) {
        console.error('[service] release listener failed:', error);
      }
    }
    const entry = this.presence.get(userId);
    if (!entry) return;
    entry.live.delete(socket);
    entry.held.add(socket);
  }

  /** Unbinds a connection; returns true when it was the user's last one. */
  detach(socket: AppSocket, lastSeen: string): boolean {
    const userId = socket.data.presenceOf;
    this.suspend(socket);
    this.bindSession(socket, null);
    socket.data.presenceOf = undefined;
    if (!userId) return false;
    const entry = this.presence.get(userId);
    if (!entry) return false;
    entry.held.delete(socket);
    entry.all.delete(socket);
    this.parked.delete(socket);
    if (entry.live.size + entry.held.size > 0) return false;
    this.presence.delete(userId);
    if (entry.status !== 'invisible') this.announce({ userId, isOnline: false, lastSeen });
    return true;
  }

  /** A session ended (sign-out): its connections are closed. */
  endSession(sessionId: string): void {
    for (const socket of [...(this.sessions.get(sessionId) ?? [])]) socket.disconnect(true);
  }

  /** A connected user chose another status: going invisible looks like going offline. */
  statusChanged(userId: string, previous: UserStatus, next: UserStatus): void {
    const entry = this.presence.get(userId);
    if (!entry) return;
    entry.status = next;
    if (next === 'invisible' && previous !== 'invisible') {
      this.announce({ userId, isOnline: false, lastSeen: new Date().toISOString() });
    } else if (next !== 'invisible') {
      this.announce({ userId, isOnline: true, status: next });
    }
  }

  /**
   * The rules between users changed (friendship, block, privacy settings): each online viewer
   * is told the subject's presence as it may now see it. Viewers that lost sight of the subject
   * see it go offline, without a last-seen time.
   */
  presenceRulesChanged(subjectId: string, viewerIds?: string[]): void {
    const subject = this.presence.get(subjectId);
    if (!subject || subject.status === 'invisible') return;
    const viewers = (viewerIds ?? [...this.presence.keys()]).filter((id) => id !== subjectId && this.isOnline(id));
    const seeing = new Set(this.policy.onlineViewers(subjectId, viewers));
    for (const viewerId of viewers) {
      const change: UserStatusChangePayload = seeing.has(viewerId)
        ? { userId: subjectId, isOnline: true, status: subject.status }
        : { userId: subjectId, isOnline: false };
      this.emitToUser(viewerId, 'user-status-change', change);
    }
  }

  /** Beyond the cap, the user's oldest connections are told why and closed. */
  private closeOldest(entry: Presence): void {
    while (entry.all.size > this.connectionsPerUser) {
      const [oldest] = entry.all;
      entry.all.delete(oldest);
      oldest.emit('realtime-error', { code: 'TOO_MANY_CONNECTIONS', message: TOO_MANY_CONNECTIONS_TEXT });
      oldest.disconnect(true);
    }
  }

  private bindSession(socket: AppSocket, sessionId: string | null): void {
    const previous = socket.data.sessionId;
    if (previous === sessionId) return;
    if (previous) {
      const sockets = this.sessions.get(previous);
      sockets?.delete(socket);
      if (sockets?.size === 0) this.sessions.delete(previous);
    }
    socket.data.sessionId = sessionId ?? undefined;
    if (!sessionId) return;
    let sockets = this.sessions.get(sessionId);
    if (!sockets) this.sessions.set(sessionId, (sockets = new Set()));
    sockets.add(socket);
  }

  // Presence reaches only the online users the subject's privacy settings allow;
  // the last-seen time only those its own setting allows.
  private announce(change: UserStatusChangePayload): void {
    const candidates = [...this.presence.keys()].filter((id) => id !== change.userId && this.isOnline(id));
    const viewers = this.policy.onlineViewers(change.userId, candidates);
    const lastSeenViewers =
      change.lastSeen !== undefined ? this.policy.lastSeenViewers(change.userId, viewers) : new Set<string>();
    for (const viewerId of viewers) {
      const payload = { ...change };
      if (payload.lastSeen !== undefined && !lastSeenViewers.has(viewerId)) delete payload.lastSeen;
      this.emitToUser(viewerId, 'user-status-change', payload);
    }
  }

  close(): Promise<void> {
    return new Promise((resolve) => {
      void this.io.close(() => resolve());
    });
  }
}
