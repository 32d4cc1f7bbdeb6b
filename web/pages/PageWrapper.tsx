import { useEffect, type ReactNode } from 'react';
import { installDesktopAuthMessageListener } from '../core/auth';
import { installOstraIpcBridge } from '../core/ipc';
import { AppToaster } from '../core/shell/AppToaster';
import { SignedOutInviteLink } from '../core/shell/OpenInDesktopLink';
import { useAppStore } from '../core/store';

/** Frame around every page: the desktop bridge, the sign-in message listener and the toasts. */
export function PageWrapper({ children }: { children: ReactNode }) {
  const signedIn = useAppStore((state) => state.isAuthenticated);
  useEffect(() => {
    void installOstraIpcBridge();
    installDesktopAuthMessageListener();
  }, []);
  return (
    <>
      <AppToaster />
      {children}
      {!signedIn && <SignedOutInviteLink />}
    </>
  );
}
