/**
 * The ringing rules as one pure transition: the slots and an event in, the new slots and the
 * effects to execute out. Socket events may arrive early, late or twice; every rule below is
 * written so that a repeated or stray event leaves the slots as they are.
 */
import type { ClientPayload } from '@velmora/contract';
import type { CallRequest } from '../core/types';
import { FALLBACK_NAME, type ActiveCall, type CallSlots, type IncomingCall } from './types';

export interface Self {
  id: string;
  name: string;
  image?: string;
}

export type CallEvent =
  /** The store's pending request, acted on while the connection exists. */
  | { type: 'request'; request: CallRequest; self: Self }
  | { type: 'incoming-call'; call: IncomingCall }
  | { type: 'accept'; self: Self }
  | { type: 'reject' }
  | { type: 'cancel-outgoing' }
  | { type: 'call-accepted'; recipientId: string; recipientName: string }
  /** `peerId` names the other party of the call that is over; absent: whichever call. */
  | { type: 'call-rejected'; peerId?: string }
  | { type: 'call-timeout'; peerId?: string }
  | { type: 'call-ended'; peerId?: string }
  | {
      type: 'call-answered-elsewhere';
      callerId: string;
      acceptedSocketId: string;
      ownSocketId: string | null;
    }
  /** The call screen cleaned up. */
  | { type: 'screen-ended' }
  | { type: 'toggle-minimise' }
  /** `leaveCallIfAny`: a voice room takes over. */
  | { type: 'leave' };

type Emit<E extends 'initiate-call' | 'accept-call' | 'reject-call' | 'end-call'> = {
  type: 'emit';
  event: E;
  payload: ClientPayload<E>;
};

export type CallEffect =
  | Emit<'initiate-call'>
  | Emit<'accept-call'>
  | Emit<'reject-call'>
  | Emit<'end-call'>
  | { type: 'tone'; tone: 'incoming' | 'outgoing'; play: boolean }
  | { type: 'clear-pending-request' };

export interface Transition {
  slots: CallSlots;
  effects: CallEffect[];
}

const stop = (tone: 'incoming' | 'outgoing'): CallEffect => ({ type: 'tone', tone, play: false });
const BOTH_TONES_OFF: CallEffect[] = [stop('incoming'), stop('outgoing')];

/** Whether an event naming `peerId` concerns the call with `userId` (no name: any call). */
const concerns = (peerId: string | undefined, userId: string | undefined) =>
  userId !== undefined && (peerId === undefined || peerId === userId);

function withActive(slots: CallSlots, active: ActiveCall | null): CallSlots {
  // A call screen always opens full-window.
  return { ...slots, active, minimised: active && !slots.active ? false : slots.minimised };
}

export function callTransition(slots: CallSlots, event: CallEvent): Transition {
  const same: Transition = { slots, effects: [] };
  switch (event.type) {
    case 'request': {
      const { request, self } = event;
      return {
        slots: { ...slots, outgoing: request },
        effects: [
          { type: 'tone', tone: 'outgoing', play: true },
          {
            type: 'emit',
            event: 'initiate-call',
            payload: {
              receiverId: request.remoteUserId,
              callerId: self.id,
              isVideoCall: request.isVideoCall,
              callerName: self.name || FALLBACK_NAME,
              callerImage: self.image,
            },
          },
          { type: 'clear-pending-request' },
        ],
      };
    }
    case 'incoming-call':
      // The first caller wins; a second one only rings again.
      return {
        slots: slots.incoming ? slots : { ...slots, incoming: event.call },
        effects: [{ type: 'tone', tone: 'incoming', play: true }],
      };
    case 'accept': {
      const incoming = slots.incoming;
      if (!incoming) return same;
      const active: ActiveCall = {
        isCaller: false,
        remoteUserId: incoming.callerId,
        remoteName: incoming.callerName,
        remoteImage: incoming.callerImage,
        isVideoCall: incoming.isVideoCall,
      };
      return {
        slots: withActive({ ...slots, incoming: null }, active),
        effects: [
          stop('incoming'),
          {
            type: 'emit',
            event: 'accept-call',
            payload: {
              callerId: incoming.callerId,
              recipientName: event.self.name || FALLBACK_NAME,
            },
          },
        ],
      };
    }
    case 'reject':
      if (!slots.incoming) return same;
      return {
        slots: { ...slots, incoming: null },
        effects: [
          { type: 'emit', event: 'reject-call', payload: { callerId: slots.incoming.callerId } },
          stop('incoming'),
        ],
      };
    case 'cancel-outgoing':
      if (!slots.outgoing) return same;
      return {
        slots: { ...slots, outgoing: null },
        effects: [
          {
            type: 'emit',
            event: 'end-call',
            payload: { targetUserId: slots.outgoing.remoteUserId },
          },
          stop('outgoing'),
        ],
      };
    case 'call-accepted': {
      // Only the call this user placed opens, with the user it was placed to: an acceptance
      // naming anyone else must never put the microphone live towards them.
      const outgoing = slots.outgoing;
      if (!outgoing || event.recipientId === '' || event.recipientId !== outgoing.remoteUserId) {
        return same;
      }
      const active: ActiveCall = {
        isCaller: true,
        remoteUserId: event.recipientId,
        remoteName: event.recipientName || outgoing.remoteName || FALLBACK_NAME,
        remoteImage: outgoing.remoteImage,
        isVideoCall: outgoing.isVideoCall,
      };
      return {
        slots: withActive({ ...slots, incoming: null, outgoing: null }, active),
        effects: BOTH_TONES_OFF,
      };
    }
    case 'call-rejected':
      if (event.peerId === undefined)
        return { slots: { ...slots, outgoing: null }, effects: BOTH_TONES_OFF };
      if (!concerns(event.peerId, slots.outgoing?.remoteUserId)) return same;
      // Another caller may still be ringing here: only this call's tone stops.
      return { slots: { ...slots, outgoing: null }, effects: [stop('outgoing')] };
    case 'call-timeout': {
      if (event.peerId === undefined) {
        return { slots: { ...slots, incoming: null, outgoing: null }, effects: BOTH_TONES_OFF };
      }
      const incoming = concerns(event.peerId, slots.incoming?.callerId);
      const outgoing = concerns(event.peerId, slots.outgoing?.remoteUserId);
      return {
        slots: {
          ...slots,
          incoming: incoming ? null : slots.incoming,
          outgoing: outgoing ? null : slots.outgoing,
        },
        effects: [...(incoming ? [stop('incoming')] : []), ...(outgoing ? [stop('outgoing')] : [])],
      };
    }
    case 'call-ended': {
      const outgoing = concerns(event.peerId, slots.outgoing?.remoteUserId);
      const active = concerns(event.peerId, slots.active?.remoteUserId);
      if (event.peerId !== undefined && !outgoing && !active) return same;
      const next: CallSlots = {
        ...slots,
        outgoing: outgoing || event.peerId === undefined ? null : slots.outgoing,
      };
      if (active || event.peerId === undefined) {
        next.active = null;
        next.minimised = false;
      }
      // The incoming view stays, silent.
      return { slots: next, effects: BOTH_TONES_OFF };
    }
    case 'call-answered-elsewhere': {
      if (event.ownSocketId !== null && event.acceptedSocketId === event.ownSocketId) return same;
      const callerId = String(event.callerId);
      const incomingMatch = slots.incoming !== null && String(slots.incoming.callerId) === callerId;
      const activeMatch =
        slots.active !== null &&
        !slots.active.isCaller &&
        String(slots.active.remoteUserId) === callerId;
      if (!incomingMatch && !activeMatch) return same;
      const next: CallSlots = { ...slots, incoming: null };
      if (activeMatch) {
        next.active = null;
        next.minimised = false;
      }
      return { slots: next, effects: BOTH_TONES_OFF };
    }
    case 'screen-ended':
      return { slots: { ...slots, active: null, minimised: false }, effects: [] };
    case 'toggle-minimise':
      return { slots: { ...slots, minimised: !slots.minimised }, effects: [] };
    case 'leave':
      if (!slots.active) return same;
      return {
        slots: { ...slots, active: null, minimised: false },
        effects: [
          { type: 'emit', event: 'end-call', payload: { targetUserId: slots.active.remoteUserId } },
        ],
      };
  }
}

/** The view shown: the call screen over everything, else a ringing view. */
export function shownView(slots: CallSlots): 'call' | 'incoming' | 'outgoing' | null {
  if (slots.active) return 'call';
  if (slots.incoming) return 'incoming';
  if (slots.outgoing) return 'outgoing';
  return null;
}

export function overlayActive(slots: CallSlots): boolean {
  return slots.outgoing !== null || slots.incoming !== null || slots.active !== null;
}
