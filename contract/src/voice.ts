// Group voice rooms: room lists and membership, the signalling of the mesh between participants,
// and screen sharing, drawing and remote control inside a room. The service keeps the rooms in
// memory (one room per connection, a user in at most one). Every relayed event is delivered only
// between participants of one room, to the target's room connection alone, with the sender, group
// and channel set by the service; a sender or room named in a payload is never trusted.
import type { IceCandidateShape, SessionDescriptionShape } from './calls';

// ---------------------------------------------------------------------------------------------
// Room lists

/** A participant as the service lists it; name and picture come from the stored profile. */
export interface VoiceRoomUser {
  userId: string;
  name: string;
  profileImage: string | null;
  /** When the user entered the room, milliseconds since the epoch. */
  joinedAt: number;
}

/** One voice channel of a group the user may view. */
export interface VoiceChannelState {
  groupId: string;
  channelId: string;
  userCount: number;
  users: VoiceRoomUser[];
}

/** "group-voice-sync": the voice channels of the group. `userId` is informational. */
export interface GroupVoiceSyncPayload {
  groupId: string;
  userId?: string;
}

export type GroupVoiceSyncAck =
  | { success: true; channels: VoiceChannelState[] }
  | { success: false; message: string };

// ---------------------------------------------------------------------------------------------
// Joining and leaving

/**
 * "voice-channel-join". `userId`, `userName` and `userImage` are informational: the service takes
 * the user from the connection and name and picture from the stored profile. `force` replaces the
 * same user's place in a room held by another connection.
 */
export interface VoiceChannelJoinPayload {
  groupId: string;
  channelId: string;
  userId?: string;
  userName?: string;
  userImage?: string | null;
  force?: boolean;
}

export const VOICE_JOIN_DENIAL_CODES = [
  /** The same user is in a room on another connection; retry with `force`. */
  'SAME_ACCOUNT_ACTIVE',
  /** Not a member, or the channel may not be viewed or connected to. */
  'NO_ACCESS',
  /** No such group or voice channel. */
  'NOT_FOUND',
  /** The payload could not be read. */
  'INVALID_REQUEST',
  /** Too many joins from this connection in a short time; try again a little later. */
  'RATE_LIMITED',
] as const;
export type VoiceJoinDenialCode = (typeof VOICE_JOIN_DENIAL_CODES)[number];

export type VoiceChannelJoinAck =
  | { success: true }
  | { success: false; code: VoiceJoinDenialCode; message: string };

/** "voice-channel-leave". */
export interface VoiceChannelLeavePayload {
  groupId: string;
  channelId: string;
  userId?: string;
}

/** "voice-mute-self". */
export interface VoiceMuteSelfPayload {
  groupId: string;
  channelId: string;
  userId?: string;
  isMuted: boolean;
}

/** "voice-move-user": a moderator moves a participant into another voice channel of the group. */
export interface VoiceMoveUserPayload {
  groupId: string;
  targetUserId: string;
  toChannelId: string;
}

/** "voice-force-disconnect": a moderator removes a participant from its room. */
export interface VoiceForceDisconnectPayload {
  groupId: string;
  targetUserId: string;
}

// ---------------------------------------------------------------------------------------------
// What the service tells

/** "voice-channel-users", to a connection that entered a room: who is in it. */
export interface VoiceChannelUsersPayload {
  groupId: string;
  channelId: string;
  users: VoiceRoomUser[];
}

/** "voice-channel-user-joined", to the other participants of the room. */
export interface VoiceChannelUserJoinedPayload extends VoiceRoomUser {
  groupId: string;
  channelId: string;
}

/** "voice-channel-user-left", to the remaining participants of the room. */
export interface VoiceChannelUserLeftPayload {
  groupId: string;
  channelId: string;
  userId: string;
}

/** "voice-user-mute", to the room (and to a joiner for every muted participant). */
export interface VoiceUserMutePayload {
  groupId: string;
  channelId: string;
  userId: string;
  isMuted: boolean;
}

/**
 * "voice-channel-update", to members who may view the channel: one change of its room, never the
 * whole list. `userCount` is the channel's count after it. A user entering the channel comes as
 * `joined`; with `from` it moved here from another channel of the group (`from.userCount` that
 * channel's count after), so a viewer of both hears one event. A user leaving comes as
 * `leftUserId`. A viewer who sees only the channel that was left gets that channel's
 * `leftUserId` form.
 */
export interface VoiceChannelUpdatePayload {
  groupId: string;
  channelId: string;
  userCount: number;
  joined?: VoiceRoomUser;
  from?: { channelId: string; userCount: number };
  leftUserId?: string;
}

/** "voice-channel-join-denied": sent after a refusing ack too, so a lost ack is undone. */
export interface VoiceChannelJoinDeniedPayload {
  groupId: string;
  channelId: string;
  code: VoiceJoinDenialCode;
  message: string;
}

/** "voice-channel-force-join": the service moved the user into another room of the group. */
export interface VoiceChannelForceJoinPayload {
  groupId: string;
  channelId: string;
}

export const VOICE_FORCE_LEAVE_REASONS = [
  /** The same user entered a room from another connection with `force`. */
  'same-account-replaced',
  /** A moderator removed the user from the room. */
  'disconnected',
  /** The user may no longer view or connect to the channel, or left the group. */
  'access-lost',
  /** The channel or its group was deleted. */
  'channel-deleted',
  /** The connection's sign-in ran out or it signed in as another user. */
  'session-ended',
] as const;
export type VoiceForceLeaveReason = (typeof VOICE_FORCE_LEAVE_REASONS)[number];

/** "voice-force-leave": the service removed this connection from its room. */
export interface VoiceForceLeavePayload {
  reason: VoiceForceLeaveReason;
}

// ---------------------------------------------------------------------------------------------
// Signalling of the mesh

/** "voice-webrtc-offer". */
export interface VoiceWebRtcOfferPayload {
  targetUserId: string;
  sdp: SessionDescriptionShape;
  fromUserId: string;
  groupId: string;
  channelId: string;
}

/** "voice-webrtc-answer". */
export interface VoiceWebRtcAnswerPayload {
  targetUserId: string;
  sdp: SessionDescriptionShape;
  fromUserId: string;
}

/** "voice-ice-candidate": the candidate's standard serialised form. */
export interface VoiceIceCandidatePayload {
  targetUserId: string;
  candidate: IceCandidateShape;
  fromUserId: string;
}

/** Signalling as delivered: the sender and the room it was sent in are the service's. */
export type VoiceSignalled<T> = T & { fromUserId: string; groupId: string; channelId: string };

// ---------------------------------------------------------------------------------------------
// Screen sharing, drawing and remote control

/** "voice-screen-share-status". */
export interface VoiceScreenShareStatusPayload {
  groupId: string;
  channelId: string;
  from: string;
  isSharing: boolean;
}

/** "voice-screen-annotate-permission". */
export interface VoiceScreenAnnotatePermissionPayload {
  groupId: string;
  channelId: string;
  from: string;
  screenSharerId: string;
  allow: boolean;
}

/** "voice-screen-annotate-stroke": one segment, ends as fractions of the shared picture. */
export interface VoiceScreenAnnotateStrokePayload {
  groupId: string;
  channelId: string;
  from: string;
  screenSharerId: string;
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  color?: string;
  w?: number;
}

/** "voice-remote-control-request" and "voice-remote-control-end". */
export interface VoiceRemoteControlPayload {
  toUserId: string;
  from: string;
  groupId: string;
  channelId: string;
}

/** "voice-remote-control-response". */
export interface VoiceRemoteControlResponsePayload extends VoiceRemoteControlPayload {
  allow: boolean;
}

export const VOICE_REMOTE_INPUT_TYPES = ['mouse-move', 'mouse-down', 'mouse-up', 'wheel', 'key-down', 'key-up'] as const;
export type VoiceRemoteInputType = (typeof VOICE_REMOTE_INPUT_TYPES)[number];

/** One input of a granted controller; the members its `type` needs. */
export interface VoiceRemoteInput {
  type: VoiceRemoteInputType;
  x?: number;
  y?: number;
  button?: string;
  deltaX?: number;
  deltaY?: number;
  key?: string;
  code?: string;
  modifiers?: unknown;
}

/**
 * "voice-remote-control-event": input for the sharer's side. This client never sends it; other
 * clients of the service do, so the service relays it like the other control events.
 */
export interface VoiceRemoteControlEventPayload extends VoiceRemoteControlPayload {
  event: VoiceRemoteInput;
}

/** Room events as delivered: `from`, group and channel are the service's. */
export type VoiceRoomRelayed<T> = T & { from: string; groupId: string; channelId: string };

// ---------------------------------------------------------------------------------------------
// Event maps

/** Events relayed to one participant of the sender's room (the target's room connection). */
export interface VoiceTargetedPayloads {
  'voice-webrtc-offer': VoiceWebRtcOfferPayload;
  'voice-webrtc-answer': VoiceWebRtcAnswerPayload;
  'voice-ice-candidate': VoiceIceCandidatePayload;
  'voice-remote-control-request': VoiceRemoteControlPayload;
  'voice-remote-control-response': VoiceRemoteControlResponsePayload;
  'voice-remote-control-end': VoiceRemoteControlPayload;
  'voice-remote-control-event': VoiceRemoteControlEventPayload;
}

/** Events relayed to every other participant of the sender's room. */
export interface VoiceRoomPayloads {
  'voice-screen-share-status': VoiceScreenShareStatusPayload;
  'voice-screen-annotate-permission': VoiceScreenAnnotatePermissionPayload;
  'voice-screen-annotate-stroke': VoiceScreenAnnotateStrokePayload;
}

export type VoiceTargetedEventName = keyof VoiceTargetedPayloads;
export type VoiceRoomEventName = keyof VoiceRoomPayloads;

export const VOICE_TARGETED_EVENTS = [
  'voice-webrtc-offer',
  'voice-webrtc-answer',
  'voice-ice-candidate',
  'voice-remote-control-request',
  'voice-remote-control-response',
  'voice-remote-control-end',
  'voice-remote-control-event',
] as const satisfies readonly VoiceTargetedEventName[];

export const VOICE_ROOM_EVENTS = [
  'voice-screen-share-status',
  'voice-screen-annotate-permission',
  'voice-screen-annotate-stroke',
] as const satisfies readonly VoiceRoomEventName[];

export interface VoiceClientEvents {
  'group-voice-sync': (payload: GroupVoiceSyncPayload, ack?: (result: GroupVoiceSyncAck) => void) => void;
  'voice-channel-join': (payload: VoiceChannelJoinPayload, ack?: (result: VoiceChannelJoinAck) => void) => void;
  'voice-channel-leave': (payload: VoiceChannelLeavePayload) => void;
  'voice-mute-self': (payload: VoiceMuteSelfPayload) => void;
  'voice-move-user': (payload: VoiceMoveUserPayload) => void;
  'voice-force-disconnect': (payload: VoiceForceDisconnectPayload) => void;
  'voice-webrtc-offer': (payload: VoiceWebRtcOfferPayload) => void;
  'voice-webrtc-answer': (payload: VoiceWebRtcAnswerPayload) => void;
  'voice-ice-candidate': (payload: VoiceIceCandidatePayload) => void;
  'voice-screen-share-status': (payload: VoiceScreenShareStatusPayload) => void;
  'voice-screen-annotate-permission': (payload: VoiceScreenAnnotatePermissionPayload) => void;
  'voice-screen-annotate-stroke': (payload: VoiceScreenAnnotateStrokePayload) => void;
  'voice-remote-control-request': (payload: VoiceRemoteControlPayload) => void;
  'voice-remote-control-response': (payload: VoiceRemoteControlResponsePayload) => void;
  'voice-remote-control-end': (payload: VoiceRemoteControlPayload) => void;
  'voice-remote-control-event': (payload: VoiceRemoteControlEventPayload) => void;
}

export interface VoiceServerEvents {
  'voice-channel-users': (payload: VoiceChannelUsersPayload) => void;
  'voice-channel-user-joined': (payload: VoiceChannelUserJoinedPayload) => void;
  'voice-channel-user-left': (payload: VoiceChannelUserLeftPayload) => void;
  'voice-user-mute': (payload: VoiceUserMutePayload) => void;
  'voice-channel-update': (payload: VoiceChannelUpdatePayload) => void;
  'voice-channel-join-denied': (payload: VoiceChannelJoinDeniedPayload) => void;
  'voice-channel-force-join': (payload: VoiceChannelForceJoinPayload) => void;
  'voice-force-leave': (payload: VoiceForceLeavePayload) => void;
  'voice-webrtc-offer': (payload: VoiceSignalled<VoiceWebRtcOfferPayload>) => void;
  'voice-webrtc-answer': (payload: VoiceSignalled<VoiceWebRtcAnswerPayload>) => void;
  'voice-ice-candidate': (payload: VoiceSignalled<VoiceIceCandidatePayload>) => void;
  'voice-screen-share-status': (payload: VoiceRoomRelayed<VoiceScreenShareStatusPayload>) => void;
  'voice-screen-annotate-permission': (payload: VoiceRoomRelayed<VoiceScreenAnnotatePermissionPayload>) => void;
  'voice-screen-annotate-stroke': (payload: VoiceRoomRelayed<VoiceScreenAnnotateStrokePayload>) => void;
  'voice-remote-control-request': (payload: VoiceRoomRelayed<VoiceRemoteControlPayload>) => void;
  'voice-remote-control-response': (payload: VoiceRoomRelayed<VoiceRemoteControlResponsePayload>) => void;
  'voice-remote-control-end': (payload: VoiceRoomRelayed<VoiceRemoteControlPayload>) => void;
  'voice-remote-control-event': (payload: VoiceRoomRelayed<VoiceRemoteControlEventPayload>) => void;
}
