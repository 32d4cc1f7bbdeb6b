/** The messaging feature's part of the signed-in session. */
import { realtime, type RealtimeFeature } from '../core/realtime';
import { onDirectMessage } from './dm/notifications';
import { registerThisDevice } from './e2ee';

export const messagingRealtime: RealtimeFeature = {
  name: 'messaging',
  bootstrap: registerThisDevice,
  install: () => realtime.on('receiveMessage', onDirectMessage),
};
