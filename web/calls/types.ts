/** Records of the call views. */
import type { CallRequest } from '../core/types';

export type { CallRequest };

/** The payload of "incoming-call", as the incoming view shows it. */
export interface IncomingCall {
  callerId: string;
  callerName: string;
  callerImage?: string;
  isVideoCall: boolean;
}

/** An answered or accepted call: the only input of the call screen. */
export interface ActiveCall {
  isCaller: boolean;
  remoteUserId: string;
  remoteName: string;
  remoteImage?: string;
  isVideoCall: boolean;
}

/** The home view's call state: outgoing request, incoming call, open call, minimised flag. */
export interface CallSlots {
  outgoing: CallRequest | null;
  incoming: IncomingCall | null;
  active: ActiveCall | null;
  minimised: boolean;
}

export const EMPTY_SLOTS: CallSlots = {
  outgoing: null,
  incoming: null,
  active: null,
  minimised: false,
};

export const FALLBACK_NAME = 'Kullanıcı';
