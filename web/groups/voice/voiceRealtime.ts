/** The voice room's application-level handlers: they live as long as the realtime connection. */
import type { RealtimeFeature } from '../../core/realtime';
import { realtime } from '../../core/realtime';
import { voiceRoom } from './room';
import { roomShareEvents } from './share';
import './speaking';
import { useVoiceStore } from './voiceStore';

export const voiceRealtime: RealtimeFeature = {
  name: 'group-voice',
  install: () => {
    const off = [
      realtime.on('voice-channel-users', (p) => voiceRoom.onChannelUsers(p)),
      realtime.on('voice-channel-user-joined', (p) => voiceRoom.onUserJoined(p)),
      realtime.on('voice-channel-user-left', (p) => voiceRoom.onUserLeft(p)),
      realtime.on('voice-user-mute', (p) => voiceRoom.onUserMute(p)),
      realtime.on('voice-channel-update', (p) => voiceRoom.onChannelUpdate(p)),
      realtime.on('voice-channel-join-denied', (p) => voiceRoom.onJoinDenied(p)),
      realtime.on('voice-channel-force-join', (p) => void voiceRoom.onForceJoin(p)),
      realtime.on('voice-force-leave', (p) => voiceRoom.onForceLeave(p)),
      realtime.on('voice-webrtc-offer', (p) => voiceRoom.onOffer(p)),
      realtime.on('voice-webrtc-answer', (p) => voiceRoom.onAnswer(p)),
      realtime.on('voice-ice-candidate', (p) => voiceRoom.onCandidate(p)),
      realtime.on('pong-response', (p) => voiceRoom.onPong(p.timestamp)),
      // Sent after every accepted sign-in of a connection: after a reconnection the service may
      // have dropped the room with the old connection.
      ...roomShareEvents(),
      realtime.on('onlineUsers', () => {
        const room = useVoiceStore.getState().room;
        if (room) void voiceRoom.resync(room.groupId);
      }),
    ];
    return () => off.forEach((unsubscribe) => unsubscribe());
  },
};
