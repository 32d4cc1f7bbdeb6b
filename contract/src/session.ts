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

/**
 * Why the service refused events of a connection or closed it:
 * - "RATE_LIMITED": an event beyond its budget (typing, call starts, transfer offers, signalling
 *   bytes, room joins or events overall) was dropped; told once per budget until it admits again;
 * - "FLOODED": refused events went on beyond a tolerance, so the connection is closed;
 * - "TOO_MANY_CONNECTIONS": the user opened more connections than allowed; the oldest is closed.
 */
export const REALTIME_ERROR_CODES = ['RATE_LIMITED', 'FLOODED', 'TOO_MANY_CONNECTIONS'] as const;
export type RealtimeErrorCode = (typeof REALTIME_ERROR_CODES)[number];

/** "realtime-error": a refusal of the service, with a Turkish text a screen may show. */
export interface RealtimeErrorPayload {
  code: RealtimeErrorCode;
  message: string;
  /** The refused event ("RATE_LIMITED" only). */
  event?: string;
  /** When the budget admits that event again, in whole seconds ("RATE_LIMITED" only). */
  retryAfterSeconds?: number;
}

/**
 * The answer of an acknowledged event refused for its budget (events with an answer of their own,
 * such as "voice-channel-join", answer in their own form instead). Carries both the `success` and
 * the `ok` form, so every acknowledgement reader sees a failure.
 */
export interface RealtimeRefusalAck {
  success: false;
  ok: false;
  code: 'RATE_LIMITED';
  message: string;
  error: string;
}

export interface SessionClientEvents {
  /** The bare user id is what a client without a token sends; it binds nothing. */
  authenticate: (payload: AuthenticatePayload | string, ack?: (result: AuthenticateAck) => void) => void;
  'ping-request': (payload: PingPayload) => void;
}

export interface SessionServerEvents {
  'auth-error': (payload: AuthErrorPayload) => void;
  'realtime-error': (payload: RealtimeErrorPayload) => void;
  'pong-response': (payload: PingPayload) => void;
}
