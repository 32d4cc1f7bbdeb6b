import { useEffect, useState } from 'react';
import { tokenRestored, useAppStore } from '../core/store';
import { StartPage } from './StartPage';

function BootSpinner() {
  return (
    <div className="fixed inset-0 flex items-center justify-center bg-surface" role="status">
      <div className="h-10 w-10 animate-spin rounded-full border-4 border-white/15 border-t-brand" />
    </div>
  );
}

/** Chooses between sign-in and the main layout once the stored session has been restored. */
export function DesktopHome() {
  const [ready, setReady] = useState(false);
  const theme = useAppStore((state) => state.theme);
  const isAuthenticated = useAppStore((state) => state.isAuthenticated);

  useEffect(() => {
    let live = true;
    void tokenRestored.then(() => {
      if (live) setReady(true);
    });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    document.documentElement.classList.toggle('dark', theme === 'dark');
  }, [theme]);

  useEffect(() => {
    document.title = isAuthenticated ? 'Velmora' : 'Velmora — Sign in';
  }, [isAuthenticated]);

  if (!ready) return <BootSpinner />;
  return <StartPage />;
}
