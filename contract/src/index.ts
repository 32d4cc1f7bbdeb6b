// The one contract between the web interface and the service. Each feature keeps its REST shapes
// and realtime events in its own file; this index composes the two event maps that Socket.IO's
// typed server and the web's connection wrapper use. A new feature adds its file and one line in
// each map below.
import type { CallClientEvents, CallServerEvents } from './calls';
import type { DirectMessageClientEvents, DirectMessageServerEvents } from './directMessages';
import type { FriendServerEvents } from './friends';
import type { GroupClientEvents, GroupServerEvents } from './groups';
import type { P2PClientEvents, P2PServerEvents } from './p2p';
import type { PresenceServerEvents } from './presence';
import type { SessionClientEvents, SessionServerEvents } from './session';
import type { VoiceClientEvents, VoiceServerEvents } from './voice';

export * from './common';
export * from './session';
export * from './auth';
export * from './users';
export * from './presence';
export * from './friends';
export * from './devices';
export * from './directMessages';
export * from './groups';
export * from './posts';
export * from './stories';
export * from './turn';
export * from './calls';
export * from './p2p';
export * from './voice';

/** Events the web interface emits and the service handles. */
export interface ClientToServerEvents
  extends SessionClientEvents,
    DirectMessageClientEvents,
    CallClientEvents,
    GroupClientEvents,
    P2PClientEvents,
    VoiceClientEvents {}

/** Events the service emits and the web interface handles. */
export interface ServerToClientEvents
  extends
    SessionServerEvents,
    PresenceServerEvents,
    FriendServerEvents,
    DirectMessageServerEvents,
    GroupServerEvents,
    CallServerEvents,
    P2PServerEvents,
    VoiceServerEvents {}

export type ClientEventName = keyof ClientToServerEvents;
export type ServerEventName = keyof ServerToClientEvents;

/** The payload of an event (its first argument). */
export type ClientPayload<E extends ClientEventName> = Parameters<ClientToServerEvents[E]>[0];
export type ServerPayload<E extends ServerEventName> = Parameters<ServerToClientEvents[E]>[0];
