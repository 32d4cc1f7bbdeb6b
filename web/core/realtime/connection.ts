/**
 * The one realtime connection. It exists while a user with a complete profile is signed in;
 * everything else reaches it through `realtime`: handlers registered with `on` survive
 * reconnections and a replaced connection, and `on` always hands back the way to remove them.
 */
import type {
  AuthenticatePayload,
  ClientEventName,
  ClientToServerEvents,
  ServerEventName,
  ServerPayload,
  ServerToClientEvents,
  Wire,
} from '@velmora/contract';
import { io, type Socket as IoSocket } from 'socket.io-client';
import { renewAccessToken } from '../api';
import { SERVICE_ORIGIN } from '../config';
import { onSignOut, useAppStore } from '../store';
import { userIdOf } from '../wire';
import { expiresSoon } from './tokenExpiry';

type Socket = IoSocket<ServerToClientEvents, ClientToServerEvents>;

/** A handler of a service event: the payload's members as the contract names them, unchecked. */
export type RealtimeHandler<E extends ServerEventName> = (payload: Wire<ServerPayload<E>>) => void;
export type Unsubscribe = () => void;

// The handler table holds every event's handlers; each is only ever called with its own event.
type AnyHandler = (payload: unknown) => void;

export const CONNECTION_OPTIONS = {
  transports: ['websocket', 'polling'],
  reconnection: true,
  reconnectionAttempts: Infinity,
  reconnectionDelay: 2000,
  reconnectionDelayMax: 5000,
  randomizationFactor: 0.5,
  timeout: 20000,
} as const;

/** What "authenticate" carries: the token and id, or the bare id without a token. */
export function authenticatePayload(
  token: string | null,
  userId: string,
): AuthenticatePayload | string {
  return token ? { token, userId } : userId;
}

/** True while the connection should exist: signed in with a complete profile. */
export type ConnectionCondition = () => boolean;

type SocketFactory = (url: string, options: Record<string, unknown>) => Socket;

/** How long an "authenticate" may wait for the service's answer before it counts as unknown. */
export const AUTHENTICATE_ANSWER_MS = 10_000;

type Verdict = 'accepted' | 'refused' | 'unknown';

/** A connection was opened, or is about to close (it can still send). */
export type ConnectionChange = 'opened' | 'closing';

class RealtimeConnection {
  private socket: Socket | null = null;
  private readonly handlers = new Map<ServerEventName, Set<AnyHandler>>();
  /** Raised by every open and close; a start-up sequence of an older value gives up. */
  private generation = 0;
  /** A renewal was spent since the service last accepted this connection's token. */
  private renewedSinceAccepted = false;
  /** Set while an "auth-error" is being dealt with, so a burst of them is handled once. */
  private recovering = false;
  private factory: SocketFactory = (url, options) => io(url, options);
  private readonly watchers = new Set<(change: ConnectionChange) => void>();
  /** Tells one connection from the next; 0 while there is none. */
  private currentId = 0;
  private lastId = 0;

  /** Adds a handler for an event, now and on every later connection. */
  on<E extends ServerEventName>(event: E, handler: RealtimeHandler<E>): Unsubscribe {
    const added = handler as AnyHandler;
    let set = this.handlers.get(event);
    if (!set) {
      set = new Set();
      this.handlers.set(event, set);
    }
    set.add(added);
    this.attach(this.socket, event, added);
    return () => this.off(event, handler);
  }

  off<E extends ServerEventName>(event: E, handler: RealtimeHandler<E>): void {
    const removed = handler as AnyHandler;
    const set = this.handlers.get(event);
    if (!set?.delete(removed)) return;
    if (set.size === 0) this.handlers.delete(event);
    (this.socket as IoSocket | null)?.off(event as string, removed);
  }

  private attach(socket: Socket | null, event: ServerEventName, handler: AnyHandler): void {
    // Payloads are checked by the handlers themselves (they arrive as `Wire` shapes).
    (socket as IoSocket | null)?.on(event as string, handler);
  }

  /** Sends an event; false when there is no connection to send it on. */
  emit<E extends ClientEventName>(event: E, ...args: Parameters<ClientToServerEvents[E]>): boolean {
    if (!this.socket) return false;
    this.socket.emit(event, ...args);
    return true;
  }

  isOpen(): boolean {
    return this.socket?.connected === true;
  }

  /**
   * Hears every connection that opens and, before it closes, every one that ends: a listener
   * that must say goodbye on it (a transfer being cancelled) can still send then.
   */
  watch(listener: (change: ConnectionChange) => void): Unsubscribe {
    this.watchers.add(listener);
    return () => void this.watchers.delete(listener);
  }

  /** The identity of the current connection (unchanged by its reconnections); 0 when none. */
  connectionId(): number {
    return this.currentId;
  }

  private tell(change: ConnectionChange): void {
    for (const listener of [...this.watchers]) {
      try {
        listener(change);
      } catch (error) {
        console.error('[realtime] connection listener failed', error);
      }
    }
  }

  /** The current connection object, for code that needs the raw socket. */
  current(): Socket | null {
    return this.socket;
  }

  /**
   * Opens the connection unless one exists. Resolves true when this call created it; the
   * caller then runs the bootstrap.
   */
  async open(condition: ConnectionCondition): Promise<boolean> {
    if (this.socket) return false;
    const generation = ++this.generation;
    await renewIfExpiringSoon();
    if (generation !== this.generation || !condition() || this.socket) return false;

    const socket = this.factory(SERVICE_ORIGIN, {
      ...CONNECTION_OPTIONS,
      transports: [...CONNECTION_OPTIONS.transports],
      // Evaluated on every attempt, so a reconnection carries the latest token.
      auth: (send: (data: object) => void) => send({ token: useAppStore.getState().token ?? '' }),
    });
    this.socket = socket;
    socket.on('connect', () => {
      this.renewedSinceAccepted = false;
      this.recovering = false;
      this.authenticate();
    });
    socket.on('auth-error', () => void this.onAuthError(socket));
    // The service sends "onlineUsers" after every accepted "authenticate". From then on the next
    // refusal (the token running out on a long-lived connection) may renew again.
    socket.on('onlineUsers', () => {
      this.renewedSinceAccepted = false;
    });
    for (const [event, set] of this.handlers) {
      for (const handler of set) this.attach(socket, event, handler);
    }
    this.lastId += 1;
    this.currentId = this.lastId;
    this.tell('opened');
    return true;
  }

  /** Ends the connection and cancels a start-up still in progress. */
  close(): void {
    this.generation += 1;
    if (this.socket) this.tell('closing');
    const socket = this.socket;
    this.socket = null;
    this.currentId = 0;
    if (!socket) return;
    socket.removeAllListeners();
    try {
      socket.disconnect();
    } catch {
      // Already closed.
    }
  }

  private authenticate(): void {
    const { token, user } = useAppStore.getState();
    this.socket?.emit('authenticate', authenticatePayload(token, userIdOf(user)));
  }

  /**
   * The service refused the session (an expired token after a reconnection, the token running
   * out while connected, or an event sent before "authenticate" was answered). With a refresh
   * token the access token is renewed once per refusal, shared with the REST client's renewal;
   * then "authenticate" is sent again and its answer awaited. A refusal of the renewed token does
   * not renew again: a connection that can no longer authenticate ends the session visibly
   * (sign-out) instead of staying connected and deaf.
   */
  private async onAuthError(socket: Socket): Promise<void> {
    console.warn('[realtime] authentication refused by the service');
    if (this.recovering) return;
    this.recovering = true;
    try {
      const { refreshToken, token: current } = useAppStore.getState();
      let token = current;
      if (refreshToken && !this.renewedSinceAccepted) {
        this.renewedSinceAccepted = true;
        token = await renewAccessToken();
        if (this.socket !== socket) return;
        if (!token) {
          this.endSession('token renewal failed');
          return;
        }
      }
      const verdict = await this.authenticateAndWait(socket, token);
      if (verdict === 'refused' && this.socket === socket) this.endSession('session refused');
    } finally {
      this.recovering = false;
    }
  }

  /** Sends "authenticate" and waits for the service's answer (unknown when none comes). */
  private authenticateAndWait(socket: Socket, token: string | null): Promise<Verdict> {
    const userId = userIdOf(useAppStore.getState().user);
    return new Promise((resolve) => {
      const timer = setTimeout(() => resolve('unknown'), AUTHENTICATE_ANSWER_MS);
      socket.emit('authenticate', authenticatePayload(token, userId), (answer) => {
        clearTimeout(timer);
        const ok = typeof answer === 'object' && answer !== null && answer.ok === true;
        resolve(ok ? 'accepted' : 'refused');
      });
    });
  }

  private endSession(reason: string): void {
    if (!useAppStore.getState().isAuthenticated) return;
    console.warn(`[realtime] ${reason}; signing out`);
    useAppStore.getState().logout();
  }

  /** Test hook: build connections with a stand-in. */
  useSocketFactory(factory: SocketFactory): void {
    this.factory = factory;
  }
}

/** Renews an access token that runs out within a minute; every failure is ignored. */
async function renewIfExpiringSoon(): Promise<void> {
  const { token, refreshToken } = useAppStore.getState();
  if (!token || !refreshToken || !expiresSoon(token)) return;
  await renewAccessToken();
}

export const realtime = new RealtimeConnection();

// A sign-out closes the connection at once, before any screen reacts.
onSignOut(() => realtime.close());
