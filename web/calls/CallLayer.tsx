/**
 * The calls of the signed-in home view: the ringing views and the open call screen, above the
 * page. The slots live in the calls store; the controller fills them from the call events.
 */
import { useEffect } from 'react';
import { useAppStore } from '../core/store';
import { userIdOf } from '../core/wire';
import { CallScreen } from './call/CallScreen';
import {
  acceptIncomingCall,
  cancelOutgoingCall,
  dispatchCall,
  rejectIncomingCall,
} from './controller';
import { shownView } from './machine';
import { IncomingCallView, OutgoingCallView } from './ringing/RingingViews';
import { preloadRingtones } from './sounds';
import { useCallsStore } from './store';

const endScreen = () => dispatchCall({ type: 'screen-ended' });
const toggleMinimise = () => dispatchCall({ type: 'toggle-minimise' });

export function CallLayer() {
  const slots = useCallsStore((state) => state.slots);
  const ownId = useAppStore((state) => userIdOf(state.user));
  useEffect(() => preloadRingtones(), []);

  switch (shownView(slots)) {
    case 'call':
      return (
        <CallScreen
          call={slots.active!}
          ownId={ownId}
          onEnd={endScreen}
          minimised={slots.minimised}
          onToggleMinimise={toggleMinimise}
        />
      );
    case 'incoming':
      return (
        <IncomingCallView
          call={slots.incoming!}
          onAccept={acceptIncomingCall}
          onReject={rejectIncomingCall}
        />
      );
    case 'outgoing':
      return <OutgoingCallView call={slots.outgoing!} onHangUp={cancelOutgoingCall} />;
    default:
      return null;
  }
}
