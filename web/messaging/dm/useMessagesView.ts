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
import type { AttachmentKind, MessageType } from '@velmora/contract';
import { realtime } from '../../core/realtime';
import { showTitledToast, toast } from '../../core/shell';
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
import { useTimedExpiry } from './useTimedExpiry';
import { readAsBase64 } from '../blobText';
import {
  PLAIN_QUESTION,
  selectionTooLarge,
  TOO_LARGE_TEXT,
  TOO_LARGE_TITLE,
} from '../kinds/composerRules';
import {
  encryptedAttachments,
  plainAttachments,
  type OutgoingAttachment,
} from '../kinds/fileEntries';
import { createLocalUrl } from '../kinds/localUrls';
import { useMessageMedia, type MessageMediaHandle } from '../kinds/useMessageMedia';
import { useVoiceRecorder, VOICE_MIME_TYPE, type VoiceRecorder } from '../kinds/useVoiceRecorder';
import { useWebTorrent, type WebTorrentHandle } from '../torrent/useWebTorrent';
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
export const TORRENT_FAILED_TEXT = 'Torrent gönderilemedi';

/** A question the view waits on (sending files without encryption). */
export interface PendingQuestion {
  text: string;
  answer(yes: boolean): void;
}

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
  viewOnce: boolean;
  setViewOnce(on: boolean): void;
  expiry: number | null;
  setExpiry(seconds: number | null): void;
  timerPanelOpen: boolean;
  setTimerPanelOpen(open: boolean): void;
  /** Resolves false when nothing was sent (the files may be chosen again). */
  sendFiles(files: File[], caption: string): Promise<boolean>;
  sendTorrent(file: File): Promise<void>;
  voice: VoiceRecorder;
  torrents: WebTorrentHandle;
  media: MessageMediaHandle;
  question: PendingQuestion | null;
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
  const [viewOnce, setViewOnce] = useState(false);
  const [expiry, setExpiry] = useState<number | null>(null);
  const [timerPanelOpen, setTimerPanelOpen] = useState(false);
  const [question, setQuestion] = useState<PendingQuestion | null>(null);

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
    setViewOnce(false);
    setExpiry(null);
    setTimerPanelOpen(false);
  }

  // ---- Conversation list

  // The spinner is raised by the caller; loading itself only settles state after answers.
  // Loads may overlap: only the newest one's answer is applied.
  const listGeneration = useRef(0);
  const loadList = useCallback(async () => {
    listGeneration.current += 1;
    const mine = listGeneration.current;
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
      if (mine === listGeneration.current) setEntries(built.filter((entry) => entry.userId !== ''));
    } catch (error) {
      console.error('Conversations load error:', error);
    } finally {
      if (mine === listGeneration.current) setListLoading(false);
    }
  }, []);

  useEffect(() => {
    void loadList();
  }, [loadList]);

  useEffect(() => {
    if (crypto.ready) void loadList();
  }, [crypto.ready, loadList]);

  // A conversation that began while the list is shown has no entry to update: the list loads
  // again to take it in. Messages of listed conversations other than the open one wait for the
  // next load.
  const listed = useRef(entries);
  useEffect(() => {
    listed.current = entries;
  });
  const asked = useRef(new Set<string>());
  const takeInConversation = useCallback(
    (partner: string) => {
      if (!partner || partner === live.current.ownId || asked.current.has(partner)) return;
      if (listed.current.some((entry) => entry.userId === partner)) return;
      asked.current.add(partner);
      void loadList().finally(() => asked.current.delete(partner));
    },
    [loadList],
  );

  useEffect(() => {
    const onMessage = (payload: unknown) => {
      const message = record(payload);
      const me = live.current.ownId;
      const sender = idText(message.senderId);
      const receiver = idText(message.receiverId);
      if (sender === me) takeInConversation(receiver);
      else if (receiver === me) takeInConversation(sender);
    };
    const off = [realtime.on('receiveMessage', onMessage), realtime.on('messageSent', onMessage)];
    return () => {
      for (const unsubscribe of off) unsubscribe();
    };
  }, [takeInConversation]);

  useTimedExpiry({ ownId, peerId, messages, entries, setEntries, loadList });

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
    // The view-once flag and the expiry apply to this one message.
    const singleUse = viewOnce;
    const expirySeconds = expiry;
    changeComposerText('');
    setReply(null);
    setViewOnce(false);
    setExpiry(null);
    setTimerPanelOpen(false);
    setSendError(null);
    sendingNow.current = true;
    setSending(true);
    const now = Date.now();
    const echo = optimisticEntry({
      text: value,
      ownId: live.current.ownId,
      peerId: peer,
      reply: replyTarget,
      isSingleUse: singleUse,
      expirySeconds,
      now,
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
        ...(singleUse ? { isSingleUse: true } : {}),
        ...(typeof echo.expiresAt === 'string' ? { expiresAt: echo.expiresAt } : {}),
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
      takeInConversation(peer);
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
  }, [
    composerText,
    edit,
    reply,
    viewOnce,
    expiry,
    submitEdit,
    changeComposerText,
    encryptFor,
    setMessagesOf,
    takeInConversation,
  ]);

  // ---- Voice, files and torrents

  /** Starts a send of a file kind; false while another send is in flight. */
  const beginSend = useCallback((): boolean => {
    if (sendingNow.current) return false;
    sendingNow.current = true;
    setSending(true);
    return true;
  }, []);

  const endSend = useCallback(() => {
    sendingNow.current = false;
    setSending(false);
  }, []);

  /** After a stored send: the realtime notice and the conversation list's last message. */
  const announceSent = useCallback(
    (peer: string, stored: DirectMessage, lastMessage: string, type: string) => {
      realtime.emit('send-message', {
        senderId: live.current.ownId,
        receiverId: peer,
        message: stored,
      });
      setEntries((list) =>
        patchEntry(list, peer, {
          lastMessage,
          lastMessageTime: text(stored.createdAt),
          lastMessageIsExpired: false,
          lastMessageIsSingleUse: false,
          lastMessageType: type,
        }),
      );
      takeInConversation(peer);
    },
    [takeInConversation],
  );

  const sendVoice = useCallback(
    async (clip: Blob) => {
      const peer = live.current.peerId;
      if (!peer || !beginSend()) return;
      const now = Date.now();
      const fileName = `voice_${now}.webm`;
      const echo: DirectMessage = {
        id: `temp_${now}`,
        senderId: live.current.ownId,
        receiverId: peer,
        content: '',
        messageType: 'voice',
        createdAt: new Date(now).toISOString(),
        status: 'sent',
        fileName,
        mimeType: VOICE_MIME_TYPE,
        isE2EE: false,
        fileUrl: createLocalUrl(clip),
      };
      const tempId = messageIdOf(echo);
      setMessagesOf(peer, (list) => [...list, echo]);
      try {
        const answer = await dm.postMessage({
          receiverId: peer,
          content: '',
          messageType: 'voice',
          fileName,
          mimeType: VOICE_MIME_TYPE,
          fileData: await readAsBase64(clip),
        });
        const stored = sentMessageOf(answer);
        if (!stored) throw new Error('the service did not return the stored message');
        setMessagesOf(peer, (list) => settleEcho(list, tempId, stored));
        announceSent(peer, stored, '[voice]', 'voice');
      } catch (error) {
        console.error('Media send error:', error);
        setMessagesOf(peer, (list) => removeById(list, tempId));
        toast.error(SEND_FAILED_TEXT);
      } finally {
        endSend();
      }
    },
    [beginSend, endSend, announceSent, setMessagesOf],
  );

  const voice = useVoiceRecorder({
    onRecordingChange: (isRecording) => {
      const { peerId: peer, ownId: me } = live.current;
      if (peer) realtime.emit('userRecording', { receiverId: peer, userId: me, isRecording });
    },
    onSend: (clip) => void sendVoice(clip),
  });
  // Another conversation drops a recording or a clip made for the last one.
  const resetVoice = voice.reset;
  useEffect(() => resetVoice, [peerId, resetVoice]);

  const ask = useCallback(
    (questionText: string) =>
      new Promise<boolean>((resolve) =>
        setQuestion({
          text: questionText,
          answer: (yes) => {
            setQuestion(null);
            resolve(yes);
          },
        }),
      ),
    [],
  );

  const sendFiles = useCallback(
    async (files: File[], caption: string): Promise<boolean> => {
      const peer = live.current.peerId;
      if (!peer || files.length === 0) return false;
      if (selectionTooLarge(files)) {
        showTitledToast(TOO_LARGE_TITLE, TOO_LARGE_TEXT, { kind: 'error', duration: 8000 });
        return true;
      }
      if (!beginSend()) return false;
      const original = composerText;
      let tempId = '';
      try {
        const current = live.current.crypto;
        let entries: OutgoingAttachment[] | null = current.ready
          ? await encryptedAttachments(current.encryptFileMessage, peer, files)
          : null;
        if (!entries) {
          if (!(await ask(PLAIN_QUESTION))) return false;
          entries = await plainAttachments(files);
        }
        if (live.current.peerId !== peer) return false;
        const captionText = (caption || original).trim();
        changeComposerText('');
        const first = entries[0].request;
        const type = (first.messageType || 'file') as AttachmentKind;
        const now = Date.now();
        const echo: DirectMessage = {
          id: `temp_${now}`,
          senderId: live.current.ownId,
          receiverId: peer,
          content: captionText,
          messageType: type,
          createdAt: new Date(now).toISOString(),
          status: 'sent',
          fileName: first.fileName,
          mimeType: first.mimeType,
          fileSize: first.fileSize,
          fileUrl: entries[0].localUrl,
          isE2EE: entries.some((entry) => entry.request.isE2EE === true),
          attachments: entries.map((entry) => ({ ...entry.request, fileUrl: entry.localUrl })),
        };
        tempId = messageIdOf(echo);
        setMessagesOf(peer, (list) => [...list, echo]);
        const sealed = captionText
          ? await encryptFor(peer, captionText)
          : { isE2EE: false, encryptedPayloads: [] };
        const answer = await dm.postMessage({
          receiverId: peer,
          content: sealed.isE2EE ? '' : captionText,
          messageType: type as MessageType,
          ...(sealed.isE2EE ? sealed : {}),
          attachments: entries.map((entry) => entry.request),
        });
        const stored = sentMessageOf(answer);
        if (!stored) throw new Error('the service did not return the stored message');
        const storedFiles = Array.isArray(stored.attachments) ? stored.attachments : [];
        const shown: DirectMessage = {
          ...stored,
          ...(captionText ? { content: captionText, message: captionText } : {}),
          attachments: storedFiles.map((attachment, index) =>
            entries[index]
              ? { ...record(attachment), fileUrl: entries[index].localUrl }
              : attachment,
          ),
        };
        setMessagesOf(peer, (list) => settleEcho(list, tempId, shown));
        announceSent(peer, stored, captionText || `${entries.length} dosya`, type);
        return true;
      } catch (error) {
        console.error('Media send error:', error);
        if (tempId) setMessagesOf(peer, (list) => removeById(list, tempId));
        // Nothing was kept: the caption comes back, and the caller offers the files again.
        if (live.current.peerId === peer) {
          setComposerText((current) => restoredComposerText(original, current));
        }
        toast.error(SEND_FAILED_TEXT);
        return false;
      } finally {
        endSend();
      }
    },
    [
      composerText,
      ask,
      beginSend,
      endSend,
      announceSent,
      changeComposerText,
      encryptFor,
      setMessagesOf,
    ],
  );

  const torrents = useWebTorrent();
  const seedFile = torrents.seedFile;

  const sendTorrent = useCallback(
    async (file: File) => {
      const peer = live.current.peerId;
      if (!peer) return;
      try {
        const magnetURI = await seedFile(file);
        const answer = await dm.postMessage({
          receiverId: peer,
          content: '',
          messageType: 'file-torrent',
          fileName: file.name,
          fileSize: file.size,
          magnetURI,
        });
        const stored = sentMessageOf(answer);
        if (!stored) throw new Error('the service did not return the stored message');
        setMessagesOf(peer, (list) => appendArrived(list, stored, live.current.ownId));
        announceSent(peer, stored, '[file-torrent]', 'file-torrent');
      } catch (error) {
        console.error('[Torrent send]', error);
        toast.error(TORRENT_FAILED_TEXT);
      }
    },
    [seedFile, announceSent, setMessagesOf],
  );

  const apiBaseUrl = useAppStore((state) => state.apiBaseUrl);
  const media = useMessageMedia(
    useCallback(
      (payloads: unknown, fileUrl: string) =>
        live.current.crypto.decryptFileMessage(payloads, fileUrl, apiBaseUrl),
      [apiBaseUrl],
    ),
  );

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
      viewOnce,
      setViewOnce,
      expiry,
      setExpiry,
      timerPanelOpen,
      setTimerPanelOpen,
      sendFiles,
      sendTorrent,
      voice,
      torrents,
      media,
      question,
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
      viewOnce,
      setViewOnce,
      expiry,
      setExpiry,
      timerPanelOpen,
      setTimerPanelOpen,
      sendFiles,
      sendTorrent,
      voice,
      torrents,
      media,
      question,
      react,
      pin,
      remove,
      forward,
    ],
  );
}
