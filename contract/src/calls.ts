// One-to-one calls: ringing, the signalling of the peer connection, screen sharing, drawing and
// remote control. Every event a client sends to the other party names it in `to`; the service
// relays it only between the two parties of an accepted call, with `from` set to the sender.
import type { Relayed } from './common';

// ---------------------------------------------------------------------------------------------
// Ringing

/** "initiate-call": ring `receiverId`. Name and picture shown to the callee come from the service. */
export interface InitiateCallPayload {
  receiverId: string;
  callerId: string;
  isVideoCall: boolean;
  callerName: string;
  callerImage?: string;
}

/** "incoming-call", to every connection of the callee. */
export interface IncomingCallPayload {
  callerId: string;
  callerName: string;
  callerImage?: string;
  isVideoCall: boolean;
}

/** "accept-call": the callee answers the call of `callerId`. */
export interface AcceptCallPayload {
  callerId: string;
  recipientName: string;
}

/** "call-accepted", to the caller's calling connection only. */
export interface CallAcceptedPayload {
  recipientId: string;
  recipientName: string;
}

/** "reject-call". */
export interface RejectCallPayload {
  callerId: string;
}

/** "end-call": cancel a ringing call or hang up an accepted one. */
export interface EndCallPayload {
  targetUserId: string;
}

/**
 * "call-rejected", "call-timeout", "call-ended": the call with `peerId` is over. Clients act only
 * on the call with that user (a second caller's timeout must not end an open call).
 */
export interface CallOverPayload {
  peerId: string;
}

/**
 * "call-answered-elsewhere", to every connection of the callee when one of them accepted or
 * rejected the call of `callerId`: the others stop ringing.
 */
export interface CallAnsweredElsewherePayload {
  callerId: string;
  acceptedSocketId: string;
}

// ---------------------------------------------------------------------------------------------
// Inside an accepted call

export interface CallPingUpdatePayload {
  to: string;
  pingMs: number;
}

export interface CallVideoStatusPayload {
  to: string;
  from: string;
  videoOff: boolean;
}

export interface SessionDescriptionShape {
  type: 'offer' | 'answer';
  sdp: string;
}

export interface IceCandidateShape {
  candidate: string;
  sdpMid?: string | null;
  sdpMLineIndex?: number | null;
}

export interface WebRtcOfferPayload {
  offer: SessionDescriptionShape;
  to: string;
  from: string;
}

export interface WebRtcAnswerPayload {
  answer: SessionDescriptionShape;
  to: string;
  from: string;
}

export interface IceCandidatePayload {
  candidate: IceCandidateShape;
  to: string;
  from: string;
}

/** Every description and candidate is also sent wrapped in "webrtc-signal". */
export interface WebRtcSignalPayload {
  signal: SessionDescriptionShape | { candidate: IceCandidateShape };
  to: string;
  from: string;
}

export const SHARE_PLATFORMS = ['desktop', 'mobile', 'web'] as const;
export type SharePlatform = (typeof SHARE_PLATFORMS)[number];

export interface ScreenShareStatusPayload {
  isSharing: boolean;
  to: string;
  from: string;
  platform?: SharePlatform;
}

export interface ScreenAnnotateGrantPayload {
  to: string;
  from: string;
  allowed: boolean;
}

/** One drawn segment, ends as fractions of the shared picture. */
export interface ScreenAnnotateStrokePayload {
  to: string;
  from: string;
  screenSharerId: string;
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  color?: string;
  w?: number;
}

export interface RemoteControlPayload {
  to: string;
  from: string;
}

export interface RemoteControlResponsePayload {
  to: string;
  from: string;
  accepted: boolean;
}

/** The events relayed unchanged (but for `from`) between the two parties of an accepted call. */
export interface CallRelayPayloads {
  'call-video-status': CallVideoStatusPayload;
  'webrtc-offer': WebRtcOfferPayload;
  'webrtc-answer': WebRtcAnswerPayload;
  'ice-candidate': IceCandidatePayload;
  'webrtc-signal': WebRtcSignalPayload;
  'screen-share-status': ScreenShareStatusPayload;
  'screen-annotate-grant': ScreenAnnotateGrantPayload;
  'screen-annotate-stroke': ScreenAnnotateStrokePayload;
  'remote-control-request': RemoteControlPayload;
  'remote-control-cancel': RemoteControlPayload;
  'remote-control-response': RemoteControlResponsePayload;
  'remote-control-end': RemoteControlPayload;
}

export type CallRelayEventName = keyof CallRelayPayloads;

export const CALL_RELAY_EVENTS = [
  'call-video-status',
  'webrtc-offer',
  'webrtc-answer',
  'ice-candidate',
  'webrtc-signal',
  'screen-share-status',
  'screen-annotate-grant',
  'screen-annotate-stroke',
  'remote-control-request',
  'remote-control-cancel',
  'remote-control-response',
  'remote-control-end',
] as const satisfies readonly CallRelayEventName[];

type RelayClientEvents = { [E in CallRelayEventName]: (payload: CallRelayPayloads[E]) => void };
type RelayServerEvents = {
  [E in CallRelayEventName]: (payload: Relayed<CallRelayPayloads[E]>) => void;
};

export interface CallClientEvents extends RelayClientEvents {
  'initiate-call': (payload: InitiateCallPayload) => void;
  'accept-call': (payload: AcceptCallPayload) => void;
  'reject-call': (payload: RejectCallPayload) => void;
  'end-call': (payload: EndCallPayload) => void;
  'call-ping-update': (payload: CallPingUpdatePayload) => void;
}

export interface CallServerEvents extends RelayServerEvents {
  'incoming-call': (payload: IncomingCallPayload) => void;
  'call-accepted': (payload: CallAcceptedPayload) => void;
  'call-rejected': (payload: CallOverPayload) => void;
  'call-timeout': (payload: CallOverPayload) => void;
  'call-ended': (payload: CallOverPayload) => void;
  /** An open call screen treats it like "call-ended"; this service sends "call-ended". */
  'end-call': (payload: Partial<CallOverPayload>) => void;
  'call-answered-elsewhere': (payload: CallAnsweredElsewherePayload) => void;
  'call-ping-update': (payload: Relayed<CallPingUpdatePayload>) => void;
}
