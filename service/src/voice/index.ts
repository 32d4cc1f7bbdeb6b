// Group voice rooms: membership in memory, moderation, and the relay of the mesh signalling and of
// share, drawing and control events between the participants of one room.
import type { Feature } from '../feature';
import { registerRefusalForm } from '../realtime/budgets';
import { recheckVoiceRooms, refuseJoin, removeFromRoom, voiceSocket } from './socket';

export { recheckVoiceRooms, voiceRooms } from './socket';

registerRefusalForm('voice-channel-join', refuseJoin);

export const voiceFeature: Feature = {
  name: 'voice',
  socket: voiceSocket,
  setup: (ctx) => {
    ctx.groupAccess.onGroupChanged((groupId) => recheckVoiceRooms(ctx, groupId));
    // A seat belongs to the signed-in user: a connection that stops being theirs leaves it.
    ctx.realtime.onRelease((socket) => removeFromRoom(ctx, socket.id, 'session-ended'));
  },
};
