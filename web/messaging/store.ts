/**
 * The messaging feature's state: the conversation open in each view (the messages page and the
 * chat dock), one message list per open conversation shared by both views, and the partner of
 * the conversation on screen (for notifications). Cleared by a sign-out.
 */
import { exposeStoreForTests } from '../core/realtime';
import { create, onSignOut } from '../core/store';
import type { ConversationEntry, DirectMessage } from './dm/types';

/** Where a messages view is shown. */
export type ViewSlot = 'page' | 'dock';

export interface MessagingFields {
  /** The conversation open in each view. */
  open: Record<ViewSlot, ConversationEntry | null>;
  /**
   * Messages by conversation partner, kept while a view shows that conversation: a message sent,
   * received or marked read in one view is at once in the other.
   */
  conversations: Record<string, DirectMessage[]>;
  /** Partner of the conversation currently on screen. */
  activeDmUserId: string | null;
}

export interface MessagingActions {
  /** Opens a conversation in a view (null closes it); a list no view shows any more is dropped. */
  setOpen: (slot: ViewSlot, entry: ConversationEntry | null) => void;
  /** Replaces a shown conversation's messages, or changes them; nothing for one not shown. */
  updateMessages: (peerId: string, change: (messages: DirectMessage[]) => DirectMessage[]) => void;
  setActiveDmUserId: (id: string | null) => void;
}

export type MessagingState = MessagingFields & MessagingActions;

export function initialMessagingFields(): MessagingFields {
  return { open: { page: null, dock: null }, conversations: {}, activeDmUserId: null };
}

const EMPTY: DirectMessage[] = [];

export const useMessagingStore = create<MessagingState>()((set) => ({
  ...initialMessagingFields(),
  setOpen: (slot, entry) =>
    set((state) => {
      const open = { ...state.open, [slot]: entry };
      const shown = new Set(
        Object.values(open)
          .filter((e): e is ConversationEntry => e !== null)
          .map((e) => e.userId),
      );
      const conversations: Record<string, DirectMessage[]> = {};
      for (const peerId of shown) conversations[peerId] = state.conversations[peerId] ?? EMPTY;
      return { open, conversations };
    }),
  updateMessages: (peerId, change) =>
    set((state) => {
      const current = state.conversations[peerId];
      if (current === undefined) return state;
      const next = change(current);
      return next === current
        ? state
        : { conversations: { ...state.conversations, [peerId]: next } };
    }),
  setActiveDmUserId: (activeDmUserId) => set({ activeDmUserId }),
}));

/** The messages of a conversation as the views show them (empty until loaded). */
export function useConversationMessages(peerId: string | null): DirectMessage[] {
  return useMessagingStore((state) =>
    peerId === null ? EMPTY : (state.conversations[peerId] ?? EMPTY),
  );
}

onSignOut(() => useMessagingStore.setState(initialMessagingFields()));
exposeStoreForTests('messaging', useMessagingStore);
