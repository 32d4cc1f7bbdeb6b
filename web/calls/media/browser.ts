/** The media session's page: real capture and peer connections, the realtime connection, the store. */
import { invokeHost } from '../../core/ipc';
import { realtime } from '../../core/realtime';
import { useAppStore } from '../../core/store';
import { getIceConfig } from '../iceConfig';
import { captureScreenSource } from './constraints';
import type { MediaEnvironment, SignalingLink } from './session';

export const realtimeLink: SignalingLink = {
  emit: (event, ...args) => void realtime.emit(event, ...args),
  on: (event, handler) => realtime.on(event, handler),
};

export function browserEnvironment(): MediaEnvironment {
  return {
    getUserMedia: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
    createPeerConnection: (config) => new RTCPeerConnection(config),
    iceConfig: () => {
      const { apiBaseUrl, token } = useAppStore.getState();
      return getIceConfig(apiBaseUrl, token);
    },
    preferences: () => useAppStore.getState(),
    invokeHost: (channel, ...args) => invokeHost(channel, ...args),
    captureScreen: captureScreenSource,
  };
}
