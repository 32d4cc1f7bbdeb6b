import { useEffect, type ReactNode } from 'react';
import { installDesktopAuthMessageListener } from '../core/auth';
import { installOstraIpcBridge } from '../core/ipc';
import { AppToaster } from '../core/shell/AppToaster';

/** Frame around every page: the desktop bridge, the sign-in message listener and the toasts. */
export function PageWrapper({ children }: { children: ReactNode }) {
  useEffect(() => {
    void installOstraIpcBridge();
    installDesktopAuthMessageListener();
  }, []);
  return (
    <>
      <AppToaster />
      {children}
    </>
  );
}
