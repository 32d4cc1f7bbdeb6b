import { lazy, Suspense, useEffect, useState } from 'react';
import { CompleteProfileScreen, isProfileIncomplete, LoginScreen } from '../core/auth';
import { publicAsset } from '../core/publicAsset';
import { useRealtimeLifecycle } from '../core/realtime';
import { primeAudioOnFirstGesture } from '../core/shell/sounds';
import { UpdateBanner } from '../core/shell/UpdateBanner';
import { tokenRestored, useAppStore } from '../core/store';

// Everything after sign-in is its own chunk: a new installation's first screen (sign-in)
// then paints without the rest being parsed. A restored session fetches it at once.
const loadMainLayout = () => import('./MainLayout');
const MainLayout = lazy(() => loadMainLayout().then((m) => ({ default: m.MainLayout })));
if (useAppStore.getState().isAuthenticated) void loadMainLayout();

function BootSpinner() {
  return (
    <div className="fixed inset-0 flex items-center justify-center bg-surface" role="status">
      <div className="h-10 w-10 animate-spin rounded-full border-4 border-white/15 border-t-brand" />
    </div>
  );
}

/** The last group selected so far; its page stays mounted while other pages are shown. */
function useRememberedGroup(): string | null {
  const selectedGroupId = useAppStore((state) => state.selectedGroupId);
  const [remembered, setRemembered] = useState<string | null>(selectedGroupId);
  if (selectedGroupId !== null && selectedGroupId !== remembered) setRemembered(selectedGroupId);
  return remembered;
}

function usePageIcon() {
  useEffect(() => {
    const link = document.querySelector<HTMLLinkElement>('link[rel="icon"]');
    if (link) link.href = publicAsset('logo.png');
  }, []);
}

/**
 * Chooses between sign-in, profile completion and the main layout once the stored session has
 * been restored; the update banner shows over all of them.
 */
export function DesktopHome() {
  const [ready, setReady] = useState(false);
  const theme = useAppStore((state) => state.theme);
  const isAuthenticated = useAppStore((state) => state.isAuthenticated);
  const incomplete = useAppStore((state) => isProfileIncomplete(state.user));
  const rememberedGroup = useRememberedGroup();
  useRealtimeLifecycle();
  usePageIcon();

  useEffect(() => {
    let live = true;
    void tokenRestored.then(() => {
      if (!live) return;
      setReady(true);
      primeAudioOnFirstGesture();
    });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    document.documentElement.classList.toggle('dark', theme === 'dark');
  }, [theme]);

  // Signing in comes next on the sign-in screen: have the main layout ready by then.
  useEffect(() => {
    if (!ready || isAuthenticated) return;
    const idle = window.setTimeout(() => void loadMainLayout(), 1000);
    return () => window.clearTimeout(idle);
  }, [ready, isAuthenticated]);

  useEffect(() => {
    document.title = isAuthenticated ? 'Velmora' : 'Velmora — Sign in';
  }, [isAuthenticated]);

  if (!ready) return <BootSpinner />;
  let screen;
  if (!isAuthenticated) screen = <LoginScreen />;
  else if (incomplete) screen = <CompleteProfileScreen />;
  else
    screen = (
      <Suspense fallback={<BootSpinner />}>
        <MainLayout rememberedGroupId={rememberedGroup} />
      </Suspense>
    );
  return (
    <>
      {screen}
      <UpdateBanner />
    </>
  );
}
