// Group voice rooms: membership in memory, moderation, and the relay of the mesh signalling and of
// share, drawing and control events between the participants of one room.
import type { Feature } from '../feature';
import { recheckVoiceRooms, voiceSocket } from './socket';

export { recheckVoiceRooms, voiceRooms } from './socket';

export const voiceFeature: Feature = {
  name: 'voice',
  socket: voiceSocket,
  setup: (ctx) => ctx.groupAccess.onGroupChanged((groupId) => recheckVoiceRooms(ctx, groupId)),
};
