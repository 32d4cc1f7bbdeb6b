import { useState } from 'react';
import type { StorageLike } from './deviceIdentity';
import { E2eeBadge } from './E2eeBadge';
import { SafetyVerificationDialog } from './SafetyVerificationDialog';
import { usePeerVerification, type SafetyCodeSource } from './usePeerVerification';

export interface ConversationE2eeProps {
  crypto: SafetyCodeSource;
  peerId: string | null;
  peerName: string;
  storage?: StorageLike;
}

/** Badge and dialog of the open conversation, wired to the view's encryption service. */
export function ConversationE2ee({ crypto, peerId, peerName, storage }: ConversationE2eeProps) {
  const verification = usePeerVerification(crypto, peerId, storage);
  const [open, setOpen] = useState(false);
  return (
    <>
      <E2eeBadge
        level={verification.level}
        onClick={() => {
          verification.refresh();
          setOpen(true);
        }}
      />
      <SafetyVerificationDialog
        open={open}
        peerName={peerName}
        myCode={verification.myCode}
        peerCodes={verification.peerCodes}
        status={verification.status}
        onMarkVerified={() => verification.markVerified()}
        onRemoveVerification={() => verification.removeVerification()}
        onClose={() => setOpen(false)}
      />
    </>
  );
}
