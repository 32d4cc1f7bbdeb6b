/**
 * The one realtime connection. It exists while a user with a complete profile is signed in;
 * everything else reaches it through `realtime`: handlers registered with `on` survive
 * reconnections and a replaced connection, and `on` always hands back the way to remove them.
 */
import { io, type Socket } from 'socket.io-client';
import { renewAccessToken } from '../api';
import { SERVICE_ORIGIN } from '../config';
import { useAppStore } from '../store';
import { userIdOf } from '../types';
import { RealtimeEvent } from './events';
import { expiresSoon } from './tokenExpiry';

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- payloads are checked by handlers
export type RealtimeHandler = (...args: any[]) => void;
export type Unsubscribe = () => void;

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
): { token: string; userId: string } | string {
  return token ? { token, userId } : userId;
}

/** True while the connection should exist: signed in with a complete profile. */
export type ConnectionCondition = () => boolean;

type SocketFactory = (url: string, options: Record<string, unknown>) => Socket;

class RealtimeConnection {
  private socket: Socket | null = null;
  private readonly handlers = new Map<string, Set<RealtimeHandler>>();
  /** Raised by every open and close; a start-up sequence of an older value gives up. */
  private generation = 0;
  private renewedThisConnection = false;
  private factory: SocketFactory = (url, options) => io(url, options);

  /** Adds a handler for an event, now and on every later connection. */
  on(event: string, handler: RealtimeHandler): Unsubscribe {
    let set = this.handlers.get(event);
    if (!set) {
      set = new Set();
      this.handlers.set(event, set);
    }
    set.add(handler);
    this.socket?.on(event, handler);
    return () => this.off(event, handler);
  }

  off(event: string, handler: RealtimeHandler): void {
    const set = this.handlers.get(event);
    if (!set?.delete(handler)) return;
    if (set.size === 0) this.handlers.delete(event);
    this.socket?.off(event, handler);
  }

  /** Sends an event; false when there is no connection to send it on. */
  emit(event: string, ...args: unknown[]): boolean {
    if (!this.socket) return false;
    this.socket.emit(event, ...args);
    return true;
  }

  isOpen(): boolean {
    return this.socket?.connected === true;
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
    socket.on(RealtimeEvent.connect, () => {
      this.renewedThisConnection = false;
      this.authenticate();
    });
    socket.on(RealtimeEvent.authError, () => void this.onAuthError(socket));
    // The service sends "onlineUsers" after every accepted "authenticate". From then on the next
    // refusal (the token running out on a long-lived connection) may renew again.
    socket.on(RealtimeEvent.onlineUsers, () => {
      this.renewedThisConnection = false;
    });
    for (const [event, set] of this.handlers) {
      for (const handler of set) socket.on(event, handler);
    }
    useAppStore.getState().setSocket(socket);
    return true;
  }

  /** Ends the connection and cancels a start-up still in progress. */
  close(): void {
    this.generation += 1;
    const socket = this.socket;
    this.socket = null;
    if (!socket) return;
    socket.removeAllListeners();
    try {
      socket.disconnect();
    } catch {
      // Already closed.
    }
    if (useAppStore.getState().socket === socket) useAppStore.getState().setSocket(null);
  }

  private authenticate(): void {
    const { token, user } = useAppStore.getState();
    this.socket?.emit(RealtimeEvent.authenticate, authenticatePayload(token, userIdOf(user)));
  }

  /**
   * The service refused the session (an expired token after a reconnection, or the token running
   * out while connected): one renewal per refusal, shared with the REST client's, then one new
   * "authenticate"; a refusal of the renewed token does not renew again.
   */
  private async onAuthError(socket: Socket): Promise<void> {
    console.warn('[realtime] authentication refused by the service');
    if (!useAppStore.getState().refreshToken || this.renewedThisConnection) return;
    this.renewedThisConnection = true;
    const token = await renewAccessToken();
    if (this.socket !== socket) return;
    if (!token) {
      console.warn('[realtime] token renewal failed; staying unauthenticated until reconnection');
      return;
    }
    socket.emit(RealtimeEvent.authenticate, {
      token,
      userId: userIdOf(useAppStore.getState().user),
    });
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
