import { useEffect, type ReactNode } from 'react';
import { Toaster } from 'react-hot-toast';
import { installOstraIpcBridge } from '../core/ipc';

/** Frame around every page: the desktop bridge and the toast area. */
export function PageWrapper({ children }: { children: ReactNode }) {
  useEffect(() => {
    void installOstraIpcBridge();
  }, []);
  return (
    <>
      <Toaster
        position="top-center"
        containerStyle={{ top: '2.5rem' }}
        toastOptions={{ style: { background: '#1f2937', color: '#f9fafb' } }}
      />
      {children}
    </>
  );
}
