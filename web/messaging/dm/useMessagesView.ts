/**
 * State and behaviour of one messages view (the page, or its narrow form in the chat dock):
 * the conversation list, the open conversation, sending with a local echo, the realtime
 * handlers of the open conversation and the typing signal. The open conversation and its
 * messages live in the messaging store, so two views of the same conversation show the same
 * messages; the composer, reply, edit and typing state belong to each view.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type {
  MessageStatusPayload,
  MessageViewedPayload,
  MessagesReadPayload,
  TypingRelayed,
  UserStatusChangePayload,
  Wire,
} from '@velmora/contract';
import { realtime } from '../../core/realtime';
import { toast } from '../../core/shell';
import { useAppStore, useShallow } from '../../core/store';
import { userIdOf } from '../../core/wire';
import { useDMCrypto, type DmCryptoHandle, type EncryptedPayload } from '../e2ee';
import { useConversationMessages, useMessagingStore, type ViewSlot } from '../store';
import {
  conversationEntry,
  freshEntry,
  lastMessagePatch,
  patchEntry,
  summaryNeedsDecryption,
} from './conversations';
import * as dm from './dmApi';
import {
  applyEdit,
  applyReadUpdate,
  applyStatusUpdate,
  applyViewed,
  appendArrived,
  fillReplyQuotes,
  optimisticEntry,
  removeById,
  restoredComposerText,
  sentMessageOf,
  settleEcho,
  withPlainText,
} from './messageState';
import { VIEW_ONCE_TEXT } from './previewText';
import type { ForwardBody } from './messageState';
import {
  idText,
  messageIdOf,
  record,
  text,
  type ConversationEntry,
  type DirectMessage,
  type EditTarget,
  type ReplyTarget,
} from './types';

export const TYPING_CLEAR_MS = 5000;
export const SEND_FAILED_TEXT = 'Mesaj gönderilemedi';

/** Decrypts the copy meant for this device into `content` and `message`, where there is one. */
async function decryptForView(
  crypto: DmCryptoHandle,
  message: DirectMessage,
): Promise<DirectMessage> {
  const payloads = message.encryptedPayloads;
  if (message.isE2EE !== true || !Array.isArray(payloads) || payloads.length === 0) return message;
  const type = text(message.messageType) || 'text';
  const hasAttachments = Array.isArray(message.attachments) && message.attachments.length > 0;
  // Copies of a file message carry its key, never text to show.
  if (type !== 'text' && !hasAttachments) return message;
  const plain = await crypto.decrypt(payloads);
  return withPlainText(message, plain);
}

export interface MessagesView {
  ownId: string;
  crypto: DmCryptoHandle;
  entries: ConversationEntry[];
  listLoading: boolean;
  query: string;
  setQuery(value: string): void;
  reloadList(): void;
  open: ConversationEntry | null;
  openConversation(entry: ConversationEntry): void;
  messages: DirectMessage[];
  historyLoading: boolean;
  peerTyping: boolean;
  composerText: string;
  changeComposerText(value: string): void;
  reply: ReplyTarget | null;
  setReply(value: ReplyTarget | null): void;
  edit: EditTarget | null;
  startEdit(message: DirectMessage, currentText: string): void;
  cancelEdit(): void;
  sending: boolean;
  sendError: string | null;
  send(): Promise<void>;
  react(messageId: string, emoji: string): void;
  pin(messageId: string): void;
  remove(messageId: string, type: 'me' | 'everyone'): Promise<void>;
  forward(peerId: string, body: ForwardBody): Promise<boolean>;
}

export function useMessagesView({ dock = false }: { dock?: boolean } = {}): MessagesView {
  const { user, token, selectedFriend } = useAppStore(
    useShallow((state) => ({
      user: state.user,
      token: state.token,
      selectedFriend: state.selectedFriend,
    })),
  );
  const ownId = userIdOf(user);
  const crypto = useDMCrypto(token, ownId || null);
  const slot: ViewSlot = dock ? 'dock' : 'page';

  const [entries, setEntries] = useState<ConversationEntry[]>([]);
  const [listLoading, setListLoading] = useState(true);
  const [query, setQuery] = useState('');
  const open = useMessagingStore((state) => state.open[slot]);
  // The peer whose newest history request has settled; until then its history is loading.
  const [historySettledFor, setHistorySettledFor] = useState<string | null>(null);
  const [composerText, setComposerText] = useState('');
  const [reply, setReply] = useState<ReplyTarget | null>(null);
  const [edit, setEdit] = useState<EditTarget | null>(null);
  const [sending, setSending] = useState(false);
  const [sendError, setSendError] = useState<string | null>(null);
  const [peerTyping, setPeerTyping] = useState(false);

  const peerId = open?.userId ?? null;
  const messages = useConversationMessages(peerId);
  // Async work checks these to drop results that belong to a conversation no longer open.
  const live = useRef({ peerId, ownId, crypto });
  useEffect(() => {
    live.current = { peerId, ownId, crypto };
  });
  const historyGeneration = useRef(0);
  const sendingNow = useRef(false);
  const typingTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const clearTyping = useCallback(() => {
    if (typingTimer.current !== null) clearTimeout(typingTimer.current);
    typingTimer.current = null;
    setPeerTyping(false);
  }, []);

  /** Changes the shared messages of a conversation (nothing once no view shows it). */
  const setMessagesOf = useCallback(
    (peer: string, change: (list: DirectMessage[]) => DirectMessage[]) =>
      useMessagingStore.getState().updateMessages(peer, change),
    [],
  );

  // A view that goes away closes its conversation; what it typed goes with it.
  useEffect(() => () => useMessagingStore.getState().setOpen(slot, null), [slot]);

  // Another conversation (or none): the composer starts afresh.
  const [composerPeer, setComposerPeer] = useState(peerId);
  if (composerPeer !== peerId) {
    setComposerPeer(peerId);
    setComposerText('');
    setReply(null);
    setEdit(null);
    setSendError(null);
  }

  // ---- Conversation list

  // The spinner is raised by the caller; loading itself only settles state after answers.
  const loadList = useCallback(async () => {
    try {
      const summaries = await dm.fetchConversations();
      const { crypto: current } = live.current;
      const built = await Promise.all(
        summaries.map(async (summary) => {
          const decrypted =
            current.ready && summaryNeedsDecryption(summary)
              ? await current.decrypt(summary.lastMessageEncryptedPayloads).catch(() => '')
              : '';
          return conversationEntry(summary, decrypted);
        }),
      );
      setEntries(built.filter((entry) => entry.userId !== ''));
    } catch (error) {
      console.error('Conversations load error:', error);
    } finally {
      setListLoading(false);
    }
  }, []);

  useEffect(() => {
    void loadList();
  }, [loadList]);

  useEffect(() => {
    if (crypto.ready) void loadList();
  }, [crypto.ready, loadList]);

  const postMarkRead = useCallback((peer: string) => {
    dm.markRead(peer)
      .then((ok) => {
        if (ok) setEntries((list) => patchEntry(list, peer, { unreadCount: 0 }));
      })
      .catch((error) => console.error('Mark-read error:', error));
  }, []);

  // ---- Opening a conversation

  const openConversation = useCallback(
    (entry: ConversationEntry) => {
      useAppStore.getState().setSelectedFriend({
        id: entry.userId,
        name: entry.name || 'İsimsiz',
        email: '',
        profileImage: entry.profileImage || '',
      });
      const store = useMessagingStore.getState();
      if (entry.userId !== live.current.peerId) {
        live.current.peerId = entry.userId;
        store.setOpen(slot, entry);
      } else {
        const current = store.open[slot];
        store.setOpen(slot, current ? { ...current, ...entry, unreadCount: 0 } : entry);
      }
      postMarkRead(entry.userId);
    },
    [slot, postMarkRead],
  );

  useEffect(() => {
    if (!selectedFriend) return;
    const wanted = String(selectedFriend.id);
    if (!wanted || wanted === live.current.peerId) return;
    const known = entries.find((entry) => entry.userId === wanted);
    if (known) openConversation(known);
    else if (entries.length > 0 || !listLoading) {
      openConversation(
        freshEntry(wanted, selectedFriend.name || 'İsimsiz', selectedFriend.profileImage || ''),
      );
    }
  }, [selectedFriend, entries, listLoading, openConversation]);

  // ---- History

  const loadHistory = useCallback(
    async (peer: string) => {
      historyGeneration.current += 1;
      const mine = historyGeneration.current;
      try {
        const raw = await dm.fetchHistory(peer);
        const { crypto: current } = live.current;
        const shown = await Promise.all(raw.map((message) => decryptForView(current, message)));
        if (mine !== historyGeneration.current) return;
        setMessagesOf(peer, () => fillReplyQuotes(shown));
        postMarkRead(peer);
      } catch (error) {
        console.error('[MessagesPage] Messages load error:', error);
      } finally {
        if (mine === historyGeneration.current) setHistorySettledFor(peer);
      }
    },
    [postMarkRead, setMessagesOf],
  );

  useEffect(() => {
    if (peerId && crypto.ready) void loadHistory(peerId);
  }, [peerId, crypto.ready, loadHistory]);

  // ---- Store effects

  useEffect(() => {
    if (!peerId) return;
    useMessagingStore.getState().setActiveDmUserId(peerId);
    return () => {
      // The other mounted view may have opened its own conversation meanwhile.
      if (useMessagingStore.getState().activeDmUserId === peerId) {
        useMessagingStore.getState().setActiveDmUserId(null);
      }
    };
  }, [peerId]);

  // ---- Realtime handlers of the open conversation

  useEffect(() => {
    if (!peerId) return;
    const onArrive = (payload: unknown) => {
      const incoming = record(payload) as DirectMessage;
      void decryptForView(live.current.crypto, incoming).then((message) => {
        if (live.current.peerId !== peerId) return;
        const sender = idText(message.senderId);
        const receiver = idText(message.receiverId);
        if (sender !== peerId && receiver !== peerId) return;
        if (sender === peerId) clearTyping();
        setMessagesOf(peerId, (list) =>
          fillReplyQuotes(appendArrived(list, message, live.current.ownId)),
        );
        setEntries((list) => patchEntry(list, peerId, lastMessagePatch(message)));
        if (receiver === live.current.ownId && sender === peerId) postMarkRead(peerId);
      });
    };
    const onRead = (update: Wire<MessagesReadPayload>) => {
      setMessagesOf(peerId, (list) => applyReadUpdate(list, update));
      const sender = idText(update.senderId);
      if (sender) setEntries((list) => patchEntry(list, sender, { unreadCount: 0 }));
    };
    const onStatus = (update: Wire<MessageStatusPayload>) =>
      setMessagesOf(peerId, (list) => applyStatusUpdate(list, update));
    const onViewed = (update: Wire<MessageViewedPayload>) => {
      setMessagesOf(peerId, (list) => applyViewed(list, update));
      void loadList();
    };
    const onTyping = (signal: Wire<TypingRelayed>) => {
      if (idText(signal.userId) !== peerId) return;
      if (typingTimer.current !== null) clearTimeout(typingTimer.current);
      typingTimer.current = null;
      const typing = signal.isTyping === true;
      setPeerTyping(typing);
      if (typing) typingTimer.current = setTimeout(clearTyping, TYPING_CLEAR_MS);
    };
    const onStatusChange = (change: Wire<UserStatusChangePayload>) => {
      if (idText(change.userId) !== peerId) return;
      const status = text(change.status);
      if ((status && status !== 'online') || change.isOnline === false) clearTyping();
    };
    const off = [
      realtime.on('receiveMessage', onArrive),
      realtime.on('messageSent', onArrive),
      realtime.on('messages-read-update', onRead),
      realtime.on('message-status-update', onStatus),
      realtime.on('message-viewed', onViewed),
      realtime.on('userTyping', onTyping),
      realtime.on('user-typing', onTyping),
      realtime.on('user-status-change', onStatusChange),
    ];
    return () => {
      for (const unsubscribe of off) unsubscribe();
      clearTyping();
      // A history request still under way belongs to the conversation being left.
      historyGeneration.current += 1;
    };
  }, [peerId, clearTyping, loadList, postMarkRead, setMessagesOf]);

  // ---- Composer

  const changeComposerText = useCallback((value: string) => {
    setComposerText(value);
    const { peerId: peer, ownId: me } = live.current;
    if (peer) {
      realtime.emit('userTyping', {
        receiverId: peer,
        userId: me,
        isTyping: value.length > 0,
      });
    }
  }, []);

  const encryptFor = useCallback(
    async (
      peer: string,
      plain: string,
    ): Promise<{ isE2EE: boolean; encryptedPayloads: EncryptedPayload[] }> => {
      const current = live.current.crypto;
      if (!current.ready) return { isE2EE: false, encryptedPayloads: [] };
      const result = await current.encrypt(peer, plain);
      return result.isE2EE
        ? { isE2EE: true, encryptedPayloads: result.encryptedPayloads }
        : { isE2EE: false, encryptedPayloads: [] };
    },
    [],
  );

  const submitEdit = useCallback(
    async (target: EditTarget, value: string) => {
      sendingNow.current = true;
      setSending(true);
      try {
        const peer = live.current.peerId ?? '';
        const sealed = target.encrypted
          ? await encryptFor(peer, value)
          : { isE2EE: false, encryptedPayloads: [] };
        const answer = await dm.editMessage(target.messageId, {
          content: sealed.isE2EE ? '' : value,
          ...sealed,
        });
        setMessagesOf(peer, (list) => applyEdit(list, target.messageId, value, answer, Date.now()));
        setComposerText('');
        setEdit(null);
      } catch (error) {
        console.error('Edit error:', error);
      } finally {
        sendingNow.current = false;
        setSending(false);
      }
    },
    [encryptFor, setMessagesOf],
  );

  const send = useCallback(async () => {
    const value = composerText.trim();
    const peer = live.current.peerId;
    if (!value || !peer || sendingNow.current) return;
    if (edit) {
      await submitEdit(edit, value);
      return;
    }
    const original = composerText;
    const replyTarget = reply;
    changeComposerText('');
    setReply(null);
    setSendError(null);
    sendingNow.current = true;
    setSending(true);
    const echo = optimisticEntry({
      text: value,
      ownId: live.current.ownId,
      peerId: peer,
      reply: replyTarget,
      isSingleUse: false,
      expirySeconds: null,
      now: Date.now(),
    });
    const tempId = messageIdOf(echo);
    setMessagesOf(peer, (list) => [...list, echo]);
    try {
      const sealed = await encryptFor(peer, value);
      const answer = await dm.postMessage({
        receiverId: peer,
        content: sealed.isE2EE ? '' : value,
        messageType: 'text',
        ...sealed,
        ...(replyTarget ? { replyTo: replyTarget.messageId } : {}),
      });
      const stored = sentMessageOf(answer);
      // A success status without the stored message is no proof that anything was kept.
      if (!stored) throw new Error('the service did not return the stored message');
      const shown = stored.isE2EE === true ? withPlainText(stored, value) : stored;
      setMessagesOf(peer, (list) => fillReplyQuotes(settleEcho(list, tempId, shown)));
      realtime.emit('send-message', {
        senderId: live.current.ownId,
        receiverId: peer,
        message: stored,
      });
      setEntries((list) =>
        patchEntry(list, peer, {
          lastMessage: shown.isSingleUse === true ? VIEW_ONCE_TEXT : value,
          lastMessageIsSingleUse: shown.isSingleUse === true,
          lastMessageViewedAt: text(shown.viewedAt) || null,
          lastMessageTime: text(shown.createdAt),
          lastMessageIsExpired: false,
          lastMessageType: 'text',
        }),
      );
    } catch (error) {
      console.error('Send error:', error);
      setMessagesOf(peer, (list) => removeById(list, tempId));
      if (live.current.peerId === peer) {
        setComposerText((current) => restoredComposerText(original, current));
        setReply((current) => current ?? replyTarget);
        setSendError(SEND_FAILED_TEXT);
      }
      toast.error(SEND_FAILED_TEXT);
    } finally {
      sendingNow.current = false;
      setSending(false);
    }
  }, [composerText, edit, reply, submitEdit, changeComposerText, encryptFor, setMessagesOf]);

  const startEdit = useCallback((message: DirectMessage, currentText: string) => {
    setEdit({ messageId: messageIdOf(message), encrypted: message.isE2EE === true });
    setReply(null);
    setComposerText(currentText);
  }, []);

  const cancelEdit = useCallback(() => {
    setEdit(null);
    setComposerText('');
  }, []);

  // ---- Message actions

  const reloadOpenHistory = useCallback(() => {
    const peer = live.current.peerId;
    if (peer && live.current.crypto.ready) void loadHistory(peer);
  }, [loadHistory]);

  const react = useCallback(
    (messageId: string, emoji: string) => {
      dm.toggleReaction(messageId, emoji).then(reloadOpenHistory, () => undefined);
    },
    [reloadOpenHistory],
  );

  const pin = useCallback(
    (messageId: string) => {
      dm.togglePin(messageId).then(reloadOpenHistory, () => undefined);
    },
    [reloadOpenHistory],
  );

  const remove = useCallback(
    async (messageId: string, type: 'me' | 'everyone') => {
      const peer = live.current.peerId;
      try {
        await dm.deleteMessage(messageId, type);
        if (peer) setMessagesOf(peer, (list) => removeById(list, messageId));
      } catch (error) {
        console.error('Delete error:', error);
      }
    },
    [setMessagesOf],
  );

  const forward = useCallback(async (peer: string, body: ForwardBody) => {
    try {
      await dm.postMessage({ ...body, receiverId: peer });
      return true;
    } catch (error) {
      console.error('Forward error:', error);
      return false;
    }
  }, []);

  const reloadList = useCallback(() => {
    setListLoading(true);
    void loadList();
  }, [loadList]);

  const historyLoading = crypto.ready && peerId !== null && historySettledFor !== peerId;

  return useMemo(
    () => ({
      ownId,
      crypto,
      entries,
      listLoading,
      query,
      setQuery,
      reloadList,
      open,
      openConversation,
      messages,
      historyLoading,
      peerTyping,
      composerText,
      changeComposerText,
      reply,
      setReply,
      edit,
      startEdit,
      cancelEdit,
      sending,
      sendError,
      send,
      react,
      pin,
      remove,
      forward,
    }),
    [
      ownId,
      crypto,
      entries,
      listLoading,
      query,
      reloadList,
      open,
      openConversation,
      messages,
      historyLoading,
      peerTyping,
      composerText,
      changeComposerText,
      reply,
      edit,
      startEdit,
      cancelEdit,
      sending,
      sendError,
      send,
      react,
      pin,
      remove,
      forward,
    ],
  );
}
