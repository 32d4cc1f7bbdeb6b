/**
 * The home view's call logic, outside any screen: it hears the call events for as long as the
 * connection exists, runs them through the transition and executes its effects (emits, tones).
 * Handlers are registered once and read the latest slots from the store, never a captured copy.
 */
import type { ServerPayload, Wire } from '@velmora/contract';
import { realtime, type RealtimeFeature } from '../core/realtime';
import { onCallRequested } from '../core/shell';
import { onSignOut, useAppStore } from '../core/store';
import { idText, nonEmptyText, text, userIdOf } from '../core/wire';
import { callTransition, type CallEffect, type CallEvent, type Self } from './machine';
import { registerCallLeave } from './registry';
import {
  startIncomingCallRingtone,
  startOutgoingCallRingtone,
  stopIncomingCallRingtone,
  stopOutgoingCallRingtone,
} from './sounds';
import { useCallsStore } from './store';
import { FALLBACK_NAME, type IncomingCall } from './types';

export function ownSelf(): Self {
  const user = useAppStore.getState().user;
  return {
    id: userIdOf(user),
    name: text(user?.name),
    image: nonEmptyText(user?.profileImage),
  };
}

function execute(effect: CallEffect): void {
  switch (effect.type) {
    case 'emit':
      try {
        realtime.emit(effect.event, effect.payload as never);
      } catch (error) {
        console.warn('[DesktopHome] emit failed:', effect.event, error);
      }
      return;
    case 'tone':
      if (effect.tone === 'incoming') {
        if (effect.play) startIncomingCallRingtone();
        else stopIncomingCallRingtone();
      } else if (effect.play) startOutgoingCallRingtone();
      else stopOutgoingCallRingtone();
      return;
    case 'clear-pending-request':
      useCallsStore.getState().clearPendingOutCall();
  }
}

/** Runs one event through the transition and executes what it asks for. */
export function dispatchCall(event: CallEvent): void {
  const store = useCallsStore.getState();
  const { slots, effects } = callTransition(store.slots, event);
  if (slots !== store.slots) store.setSlots(slots);
  for (const effect of effects) execute(effect);
}

export const acceptIncomingCall = () => {
  console.log('[DesktopHome] accept call', useCallsStore.getState().slots.incoming?.callerId);
  dispatchCall({ type: 'accept', self: ownSelf() });
};

export const rejectIncomingCall = () => {
  console.log('[DesktopHome] reject call', useCallsStore.getState().slots.incoming?.callerId);
  dispatchCall({ type: 'reject' });
};

export const cancelOutgoingCall = () => dispatchCall({ type: 'cancel-outgoing' });

function incomingCallOf(payload: Wire<ServerPayload<'incoming-call'>>): IncomingCall | null {
  const callerId = idText(payload.callerId);
  if (!callerId) return null;
  return {
    callerId,
    callerName: nonEmptyText(payload.callerName) ?? FALLBACK_NAME,
    callerImage: nonEmptyText(payload.callerImage),
    isVideoCall: payload.isVideoCall === true,
  };
}

const peerOf = (payload: { peerId?: unknown }) => nonEmptyText(idText(payload.peerId));

// The slots are cleared by the store itself; what sounds must stop with them.
onSignOut(() => {
  stopIncomingCallRingtone();
  stopOutgoingCallRingtone();
});

let installed = false;

function install(): () => void {
  if (installed) return () => undefined;
  installed = true;
  const stops = [
    // Every call button hands its request here.
    onCallRequested((request) => useCallsStore.getState().requestOutCall({ ...request })),
    useCallsStore.subscribe((state, previous) => {
      const request = state.pendingOutCall;
      if (request && request !== previous.pendingOutCall && realtime.current()) {
        dispatchCall({ type: 'request', request, self: ownSelf() });
      }
      const active = state.slots.active;
      if (active === previous.slots.active) return;
      registerCallLeave(active ? () => dispatchCall({ type: 'leave' }) : null);
    }),
    realtime.on('incoming-call', (payload) => {
      const call = incomingCallOf(payload);
      if (call) dispatchCall({ type: 'incoming-call', call });
    }),
    realtime.on('call-accepted', (payload) =>
      dispatchCall({
        type: 'call-accepted',
        recipientId: idText(payload.recipientId),
        recipientName: text(payload.recipientName),
      }),
    ),
    realtime.on('call-rejected', (payload) =>
      dispatchCall({ type: 'call-rejected', peerId: peerOf(payload) }),
    ),
    realtime.on('call-timeout', (payload) =>
      dispatchCall({ type: 'call-timeout', peerId: peerOf(payload) }),
    ),
    realtime.on('call-ended', (payload) =>
      dispatchCall({ type: 'call-ended', peerId: peerOf(payload) }),
    ),
    realtime.on('call-answered-elsewhere', (payload) =>
      dispatchCall({
        type: 'call-answered-elsewhere',
        callerId: idText(payload.callerId),
        acceptedSocketId: text(payload.acceptedSocketId),
        ownSocketId: realtime.current()?.id ?? null,
      }),
    ),
  ];
  return () => {
    for (const stopListening of stops) stopListening();
    installed = false;
  };
}

export const callsRealtime: RealtimeFeature = { name: 'calls', install };
