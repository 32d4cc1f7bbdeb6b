/**
 * The open channel's messages: the newest page, older pages on demand, live messages, edits,
 * deletions and read marks. Joins the channel's realtime room while open.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { pageVisible, realtime, useRealtimeEvent } from '../../core/realtime';
import { idText, list } from '../../core/wire';
import { channelApi } from './channelApi';
import {
  PAGE_SIZE,
  appendMessage,
  applyReactionChange,
  applyReads,
  messageIdsOf,
  messageOf,
  prependPage,
  removeMessage,
  replaceMessage,
  type ChannelMessage,
} from './messages';

export interface ChannelMessagesState {
  messages: ChannelMessage[];
  loading: boolean;
  loadingOlder: boolean;
  hasMore: boolean;
  /** Grows with each append (live or sent), never with older pages: the view follows it down. */
  appendTick: number;
  loadOlder: () => Promise<boolean>;
  put: (message: ChannelMessage, append?: boolean) => void;
  drop: (messageId: string) => void;
}

export function useChannelMessages(
  groupId: string,
  channelId: string,
  ownId: string,
  onScreen: () => boolean,
): ChannelMessagesState {
  const calls = useMemo(() => channelApi(groupId, channelId), [groupId, channelId]);
  const [messages, setMessages] = useState<ChannelMessage[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadingOlder, setLoadingOlder] = useState(false);
  const [hasMore, setHasMore] = useState(false);
  const [appendTick, setAppendTick] = useState(0);
  const nextPage = useRef(2);
  const olderBusy = useRef(false);

  const markRead = useCallback(async () => {
    try {
      const { messageIds, readAt } = await calls.read();
      if (messageIds.length) setMessages((m) => applyReads(m, ownId, messageIds, readAt));
    } catch {
      // A missed read mark is repeated at the next message or opening.
    }
  }, [calls, ownId]);

  useEffect(() => {
    let current = true;
    calls
      .page(1)
      .then(({ messages: page, rawCount, hasMore: more }) => {
        if (!current) return;
        setMessages(page);
        setHasMore(more && rawCount >= PAGE_SIZE);
        setAppendTick((t) => t + 1);
        void markRead();
      })
      .catch(() => {
        // A channel that cannot be loaded shows empty.
      })
      .finally(() => {
        if (current) setLoading(false);
      });
    const room = { groupId, channelId };
    realtime.emit('channel-join', room);
    return () => {
      current = false;
      realtime.emit('channel-leave', room);
    };
  }, [calls, groupId, channelId, markRead]);

  const loadOlder = useCallback(async () => {
    if (olderBusy.current || !hasMore) return false;
    olderBusy.current = true;
    setLoadingOlder(true);
    try {
      const { messages: older, rawCount, hasMore: more } = await calls.page(nextPage.current);
      nextPage.current += 1;
      setMessages((m) => prependPage(m, older));
      // A short page is the last one.
      setHasMore(more && rawCount >= PAGE_SIZE);
      return older.length > 0;
    } catch {
      return false;
    } finally {
      olderBusy.current = false;
      setLoadingOlder(false);
    }
  }, [calls, hasMore]);

  const put = useCallback((message: ChannelMessage, append = true) => {
    setMessages((m) => (append ? appendMessage(m, message) : replaceMessage(m, message)));
    if (append) setAppendTick((t) => t + 1);
  }, []);
  const drop = useCallback(
    (messageId: string) => setMessages((m) => removeMessage(m, messageId)),
    [],
  );

  const ours = (payload: { groupId?: unknown; channelId?: unknown }) =>
    idText(payload.groupId) === groupId && idText(payload.channelId) === channelId;

  const arrived = (raw: unknown) => {
    const message = messageOf(raw);
    if (!message._id) return;
    put(message);
    if (message.senderId !== ownId && pageVisible() && onScreen()) void markRead();
  };

  useRealtimeEvent('channel-message', (payload) => {
    if (ours(payload)) arrived(payload.message);
  });
  useRealtimeEvent('group-channel-message', (payload) => {
    if (!ours(payload)) return;
    const message = messageOf(payload.message);
    if (message.senderId === ownId) return;
    arrived(payload.message);
  });
  useRealtimeEvent('group-channel-messages-read-update', (payload) => {
    if (!ours(payload)) return;
    const readerId = idText(payload.readerId);
    const ids = messageIdsOf(payload.messageIds);
    setMessages((m) =>
      applyReads(m, readerId, ids, typeof payload.readAt === 'string' ? payload.readAt : ''),
    );
  });
  useRealtimeEvent('channel-message-updated', (payload) => {
    if (!ours(payload)) return;
    const message = messageOf(payload.message);
    // Content a member revealed for themselves stays; the update may come without it.
    setMessages((m) =>
      m.map((old) =>
        old._id === message._id
          ? {
              ...message,
              content: message.content || old.content,
              raw: {
                ...old.raw,
                ...message.raw,
                content: message.content || old.content,
                attachments: list(message.raw.attachments).length
                  ? message.raw.attachments
                  : old.raw.attachments,
              },
            }
          : old,
      ),
    );
  });
  useRealtimeEvent('channel-reaction-updated', (payload) => {
    if (!ours(payload) || typeof payload.emoji !== 'string') return;
    const change = {
      messageId: idText(payload.messageId),
      emoji: payload.emoji,
      userId: idText(payload.userId),
      added: payload.added === true,
    };
    setMessages((m) => applyReactionChange(m, change));
  });
  useRealtimeEvent('channel-message-deleted', (payload) => {
    if (ours(payload)) drop(idText(payload.messageId));
  });

  return { messages, loading, loadingOlder, hasMore, appendTick, loadOlder, put, drop };
}
