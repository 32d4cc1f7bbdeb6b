// The realtime connection itself: binding it to a user, and the latency probe.

/** "authenticate": only a valid access token binds a connection; `userId` is informational. */
export interface AuthenticatePayload {
  token: string;
  userId?: string;
}

/** Acknowledgement of "authenticate": whether the connection is now bound to the user. */
export type AuthenticateAck = { ok: true; userId: string } | { ok: false; error: string };

export interface AuthErrorPayload {
  error: string;
}

export interface PingPayload {
  /** Milliseconds since the epoch, echoed back unchanged. */
  timestamp: number;
}

export interface SessionClientEvents {
  /** The bare user id is what a client without a token sends; it binds nothing. */
  authenticate: (payload: AuthenticatePayload | string, ack?: (result: AuthenticateAck) => void) => void;
  'ping-request': (payload: PingPayload) => void;
}

export interface SessionServerEvents {
  'auth-error': (payload: AuthErrorPayload) => void;
  'pong-response': (payload: PingPayload) => void;
}
