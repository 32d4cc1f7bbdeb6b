/**
 * Timed messages leave a messages view when they are due, as if loaded expired: the service's
 * "message-expired" changes the conversation and the list, and a timer of the view's own hides
 * the open conversation's text on time even when that event is late.
 */
import { useEffect, useRef, type Dispatch, type SetStateAction } from 'react';
import type { MessageExpiredPayload, Wire } from '@velmora/contract';
import { realtime } from '../../core/realtime';
import { useMessagingStore } from '../store';
import { patchEntry } from './conversations';
import { applyExpired, expireDue, nextExpiry } from './messageState';
import { idText, type ConversationEntry, type DirectMessage } from './types';

/** Timers hold about 24 days at most; a later expiry is waited for in steps. */
const LONGEST_WAIT_MS = 60 * 60 * 1000;

const EXPIRED_ENTRY: Partial<ConversationEntry> = { lastMessage: '', lastMessageIsExpired: true };

function lastIsExpired(list: DirectMessage[] | undefined): boolean {
  const last = list?.[list.length - 1];
  return Boolean(last && (last.isExpired === true || last.expiredContentDeletedAt));
}

export function useTimedExpiry(options: {
  ownId: string;
  peerId: string | null;
  messages: DirectMessage[];
  entries: ConversationEntry[];
  setEntries: Dispatch<SetStateAction<ConversationEntry[]>>;
  loadList: () => Promise<void>;
}): void {
  const { ownId, peerId, messages, entries, setEntries, loadList } = options;
  const latest = useRef({ ownId, entries });
  useEffect(() => {
    latest.current = { ownId, entries };
  });

  useEffect(() => {
    const onExpired = (update: Wire<MessageExpiredPayload>) => {
      const sender = idText(update.senderId);
      const partner = sender === latest.current.ownId ? idText(update.receiverId) : sender;
      if (!partner) return;
      const store = useMessagingStore.getState();
      store.updateMessages(partner, (list) => applyExpired(list, update));
      if (lastIsExpired(useMessagingStore.getState().conversations[partner])) {
        setEntries((list) => patchEntry(list, partner, EXPIRED_ENTRY));
        return;
      }
      // A conversation not on screen: its entry learns from the service whether this was its last message.
      const entry = latest.current.entries.find((e) => e.userId === partner);
      if (entry && !entry.lastMessageIsExpired) void loadList();
    };
    return realtime.on('message-expired', onExpired);
  }, [loadList, setEntries]);

  const due = nextExpiry(messages);
  useEffect(() => {
    if (!peerId || due === null) return;
    let timer: ReturnType<typeof setTimeout>;
    const wait = () => {
      timer = setTimeout(
        () => {
          if (Date.now() < due) return wait();
          useMessagingStore
            .getState()
            .updateMessages(peerId, (list) => expireDue(list, Date.now()));
          if (lastIsExpired(useMessagingStore.getState().conversations[peerId])) {
            setEntries((list) => patchEntry(list, peerId, EXPIRED_ENTRY));
          }
        },
        Math.min(Math.max(due - Date.now(), 0), LONGEST_WAIT_MS),
      );
    };
    wait();
    return () => clearTimeout(timer);
  }, [peerId, due, setEntries]);
}
