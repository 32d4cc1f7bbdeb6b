/** The calls feature: the only module other folders import. */
export { getIceConfig, fallbackIceConfig, clearIceConfigCache } from './iceConfig';
export { CallLayer } from './CallLayer';
export { callsRealtime } from './controller';
export { useCallsStore, useCallOverlayActive } from './store';
export { registerCallLeave, isCallActive, leaveCallIfAny } from './registry';
export { audioConstraints, videoConstraints, captureScreenSource } from './media/constraints';
export { descriptionVersion } from './media/negotiator';
export { DrawingSurface, type DrawingSurfaceProps } from './screen/DrawingSurface';
export {
  CALL_SEGMENT_LIMIT,
  strokeColor,
  segmentFromPayload,
  type StrokeSegment,
} from './screen/strokes';
export { executeRemoteInput, buttonName, MoveThrottle } from './screen/remoteInput';
export { RemoteInputLayer } from './screen/RemoteInputLayer';
export type { ActiveCall, IncomingCall } from './types';
export { UserPanelAudio } from './devices/UserPanelAudio';
export { AudioSettingsSection } from './devices/AudioSettingsSection';
export { toggleMicrophone, toggleHeadphones } from './devices/switches';
export { useDeviceLists, enumerateDevices } from './devices/useDeviceLists';
export { deviceName } from './devices/deviceLists';
