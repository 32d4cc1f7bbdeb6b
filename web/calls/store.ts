/**
 * The calls feature's state: the request waiting to be placed, the call slots of the home view
 * and whether any call view covers the page. Nothing of it is persisted; a sign-out clears it.
 */
import { exposeStoreForTests } from '../core/realtime';
import { create, onSignOut } from '../core/store';
import type { CallRequest } from '../core/types';
import { overlayActive } from './machine';
import { EMPTY_SLOTS, type CallSlots } from './types';

export interface CallsFields {
  /** A call asked for by a call button, placed once the connection exists. */
  pendingOutCall: CallRequest | null;
  slots: CallSlots;
  /** True exactly while an outgoing, incoming or open call is shown. */
  callOverlayActive: boolean;
}

export interface CallsActions {
  requestOutCall: (request: CallRequest) => void;
  clearPendingOutCall: () => void;
  setSlots: (slots: CallSlots) => void;
}

export type CallsState = CallsFields & CallsActions;

export function initialCallsFields(): CallsFields {
  return { pendingOutCall: null, slots: EMPTY_SLOTS, callOverlayActive: false };
}

export const useCallsStore = create<CallsState>()((set) => ({
  ...initialCallsFields(),
  requestOutCall: (pendingOutCall) => set({ pendingOutCall }),
  clearPendingOutCall: () => set({ pendingOutCall: null }),
  setSlots: (slots) => set({ slots, callOverlayActive: overlayActive(slots) }),
}));

onSignOut(() => useCallsStore.setState(initialCallsFields()));
exposeStoreForTests('calls', useCallsStore);

/** For the shell: the chat dock hides while a call view covers the page. */
export function useCallOverlayActive(): boolean {
  return useCallsStore((state) => state.callOverlayActive);
}
