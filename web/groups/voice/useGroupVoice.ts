/**
 * What an open group page does for voice rooms: the lists of its voice channels kept fresh (at
 * once, after every reconnection, and shortly after the window comes back), the room left when
 * its channel goes, and the room shown when the room asks for it.
 */
import { useEffect, useRef } from 'react';
import { realtime, useRealtimeEvent } from '../../core/realtime';
import type { Group } from '../model';
import { channelNames, voiceRoom } from './room';
import { useVoiceStore } from './voiceStore';

export const RESYNC_AFTER_FOCUS_MS = 400;

export function useGroupVoice(
  groupId: string,
  group: Group | null,
  enabled: boolean,
  selectChannel: (channelId: string) => void,
): void {
  useEffect(() => {
    if (!enabled) return;
    void voiceRoom.resync(groupId);
    let timer: ReturnType<typeof setTimeout> | null = null;
    const later = () => {
      if (document.visibilityState === 'hidden') return;
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        void voiceRoom.resync(groupId);
      }, RESYNC_AFTER_FOCUS_MS);
    };
    window.addEventListener('focus', later);
    document.addEventListener('visibilitychange', later);
    return () => {
      if (timer) clearTimeout(timer);
      window.removeEventListener('focus', later);
      document.removeEventListener('visibilitychange', later);
    };
  }, [groupId, enabled]);

  // The service answers every accepted sign-in of a connection with "onlineUsers": a
  // reconnection has happened and the room may have been lost with the old connection.
  // (The joined room's own group is resynchronised by the room itself.)
  useRealtimeEvent('onlineUsers', () => {
    if (!enabled || !realtime.isOpen()) return;
    if (useVoiceStore.getState().room?.groupId !== groupId) void voiceRoom.resync(groupId);
  });

  useEffect(() => {
    if (!group) return;
    const ids = new Set(group.channels.map((c) => c._id));
    for (const c of group.channels) {
      if (c.channelType === 'voice') channelNames.set(c._id, c.channelName);
    }
    voiceRoom.channelGone(groupId, ids);
  }, [group, groupId]);

  const select = useRef(selectChannel);
  useEffect(() => {
    select.current = selectChannel;
  });
  const request = useVoiceStore((s) => s.showRequest);
  useEffect(() => {
    if (request && request.groupId === groupId) select.current(request.channelId);
  }, [request, groupId]);
}
