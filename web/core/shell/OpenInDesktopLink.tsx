import { INVITE_CODE_PATTERN } from '@velmora/contract';
import { useState } from 'react';
import { getDesktopIpc } from '../ipc';

/** The invitation code of the address, when it is well formed. */
function addressInviteCode(search: string = window.location.search): string | null {
  const code = new URLSearchParams(search).get('invite');
  return code !== null && INVITE_CODE_PATTERN.test(code) ? code : null;
}

/**
 * In a plain browser an invitation link can also be handed to the installed desktop program,
 * which registers the "velmora:" scheme. Nothing inside the desktop program itself.
 */
export function OpenInDesktopLink({ code, className = '' }: { code: string; className?: string }) {
  const [inHost] = useState(() => getDesktopIpc() !== undefined);
  if (inHost || !INVITE_CODE_PATTERN.test(code)) return null;
  return (
    <a
      href={`velmora://invite/${code}`}
      data-testid="open-in-desktop"
      className={`inline-block rounded-lg bg-blue-600 px-3 py-2 text-sm font-medium text-white hover:bg-blue-700 ${className}`}
    >
      Velmora&apos;da aç
    </a>
  );
}

/** Before sign-in, the invitation link's page offers the desktop program in a corner. */
export function SignedOutInviteLink() {
  const [code] = useState(() => addressInviteCode());
  if (!code) return null;
  return (
    <div className="fixed right-4 top-4 z-[900] shadow-lg">
      <OpenInDesktopLink code={code} />
    </div>
  );
}
