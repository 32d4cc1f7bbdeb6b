/**
 * Keeps the connection in step with the sign-in: open (and bootstrap) while a user with a
 * complete profile is signed in, closed otherwise. `DesktopHome` calls it once.
 */
import { useEffect } from 'react';
import { isProfileIncomplete } from '../auth/profileCompletion';
import { tokenRestored, useAppStore, type AppState } from '../store';
import { userIdOf } from '../types';
import { installApplicationHandlers } from './applicationHandlers';
import { runBootstrap } from './bootstrap';
import { realtime } from './connection';

/** The id of the user the connection is for, or '' when there must be none. */
function connectionOwner(state: AppState): string {
  if (!state.isAuthenticated || isProfileIncomplete(state.user)) return '';
  return userIdOf(state.user);
}

export function useRealtimeLifecycle(): void {
  const owner = useAppStore(connectionOwner);

  useEffect(() => {
    if (!owner) return;
    let live = true;
    const stillWanted = () => live && connectionOwner(useAppStore.getState()) === owner;
    installApplicationHandlers();
    void (async () => {
      await tokenRestored;
      if (!stillWanted()) return;
      if (await realtime.open(stillWanted)) await runBootstrap(stillWanted);
    })();
    return () => {
      live = false;
      realtime.close();
    };
  }, [owner]);
}
