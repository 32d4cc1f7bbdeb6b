import { Phone, PhoneOff, Video } from 'lucide-react';
import type { ReactNode } from 'react';
import { Avatar } from '../../core/components/Avatar';
import type { CallRequest } from '../../core/types';
import type { IncomingCall } from '../types';

function RingingCard({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="fixed inset-0 z-[9998] flex items-center justify-center bg-black/60">
      <div
        role="dialog"
        aria-modal="true"
        aria-label={label}
        className="flex w-80 flex-col items-center gap-3 rounded-2xl bg-white p-6 text-center shadow-2xl dark:bg-gray-800"
      >
        {children}
      </div>
    </div>
  );
}

const kindLabel = (isVideoCall: boolean) => (isVideoCall ? 'Görüntülü Arama' : 'Sesli Arama');
const roundButton =
  'flex h-14 w-14 items-center justify-center rounded-full text-white shadow-lg focus:outline-none focus-visible:ring-4';

export function IncomingCallView({
  call,
  onAccept,
  onReject,
}: {
  call: IncomingCall;
  onAccept: () => void;
  onReject: () => void;
}) {
  return (
    <RingingCard label="Gelen arama">
      <Avatar name={call.callerName} image={call.callerImage} size={64} />
      <p className="text-sm text-gray-500 dark:text-gray-400">{kindLabel(call.isVideoCall)}</p>
      <p className="text-lg font-semibold" data-testid="incoming-caller">
        {call.callerName}
      </p>
      <p className="text-sm text-gray-500 dark:text-gray-400">sizi arıyor...</p>
      <div className="mt-2 flex gap-8">
        <button
          type="button"
          title="Reddet"
          aria-label="Reddet"
          className={`${roundButton} bg-red-600 hover:bg-red-700 focus-visible:ring-red-400`}
          onClick={onReject}
        >
          <PhoneOff size={24} />
        </button>
        <button
          type="button"
          title="Kabul Et"
          aria-label="Kabul Et"
          autoFocus
          className={`${roundButton} bg-green-600 hover:bg-green-700 focus-visible:ring-green-400`}
          onClick={onAccept}
        >
          {call.isVideoCall ? <Video size={24} /> : <Phone size={24} />}
        </button>
      </div>
    </RingingCard>
  );
}

export function OutgoingCallView({ call, onHangUp }: { call: CallRequest; onHangUp: () => void }) {
  return (
    <RingingCard label="Giden arama">
      <Avatar name={call.remoteName} image={call.remoteImage} size={64} />
      <p className="text-sm text-gray-500 dark:text-gray-400">{kindLabel(call.isVideoCall)}</p>
      <p className="text-lg font-semibold">{call.remoteName}</p>
      <p className="animate-pulse text-sm text-gray-500 dark:text-gray-400">Aranıyor...</p>
      <button
        type="button"
        title="Aramayı İptal Et"
        aria-label="Aramayı İptal Et"
        className={`${roundButton} mt-2 bg-red-600 hover:bg-red-700 focus-visible:ring-red-400`}
        onClick={onHangUp}
      >
        <PhoneOff size={24} />
      </button>
    </RingingCard>
  );
}
