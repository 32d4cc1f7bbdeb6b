/** Group voice rooms: what the rest of the groups feature and the pages use. */
export { voiceRoom } from './room';
export { voiceRealtime } from './voiceRealtime';
export { useVoiceStore } from './voiceStore';
export { useGroupVoice } from './useGroupVoice';
export { GroupVoiceChannel } from './GroupVoiceChannel';
export { VoiceRoomLayer } from './VoiceRoomLayer';
export { MinimizedGroupVoiceBar } from './MinimizedGroupVoiceBar';
export { VoiceChannelMembers, VoiceCount, voiceDropTarget } from './VoiceChannelMembers';
