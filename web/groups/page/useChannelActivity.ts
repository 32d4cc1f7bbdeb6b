/**
 * Unread counters of the open group's channels and the notifications of its messages, while the
 * page is open.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { pageVisible, useRealtimeEvent } from '../../core/realtime';
import { maybeNotifyMessage } from '../../core/shell';
import { idText } from '../../core/wire';
import type { Group } from '../model';
import {
  countsAsUnread,
  messageOf,
  notificationPreview,
  notifiesChannelMessage,
  readChannelLevel,
  type ChannelScreen,
} from '../text/messages';

interface Options {
  groupId: string;
  group: Group | null;
  ownId: string;
  channelId: string | null;
  panelOpen: boolean;
  shown: boolean;
  embeddedInDock: boolean;
}

export function useChannelActivity(options: Options) {
  const [counts, setCounts] = useState<Record<string, number>>({});
  const latest = useRef(options);
  useEffect(() => {
    latest.current = options;
  });

  const screen = (): ChannelScreen => ({
    ownId: latest.current.ownId,
    openChannelId: latest.current.channelId,
    visible: latest.current.shown && pageVisible(),
    panelOpen: latest.current.panelOpen,
  });

  useRealtimeEvent('channel-activity', (payload) => {
    if (idText(payload.groupId) !== latest.current.groupId) return;
    const channelId = idText(payload.channelId);
    if (!countsAsUnread(screen(), channelId, idText(payload.senderId), readChannelLevel(channelId)))
      return;
    setCounts((c) => ({ ...c, [channelId]: (c[channelId] ?? 0) + 1 }));
  });

  useRealtimeEvent('group-channel-message', (payload) => {
    const { groupId, group, shown, embeddedInDock } = latest.current;
    // Out of sight (another page, a hidden window) the application-wide notification speaks;
    // the dock's copy of a page never does, so nothing is announced twice.
    if (idText(payload.groupId) !== groupId || !shown || embeddedInDock || !pageVisible()) return;
    const message = messageOf(payload.message);
    const channelId = idText(payload.channelId);
    if (!notifiesChannelMessage(screen(), channelId, message.senderId, readChannelLevel(channelId)))
      return;
    const channelName = group?.channels.find((c) => c._id === channelId)?.channelName;
    const groupName = group?.groupName || 'Grup';
    maybeNotifyMessage({
      senderName: channelName ? `${groupName} · ${channelName}` : groupName,
      preview: notificationPreview(message),
      tag: `gcm-${message._id}`,
      kind: 'group_text',
    });
  });

  const reset = useCallback((channelId: string) => {
    setCounts((c) => (c[channelId] ? { ...c, [channelId]: 0 } : c));
  }, []);

  return { counts, reset };
}
