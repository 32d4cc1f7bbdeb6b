/** Storing the user's own status at the service, from the sidebar menu or the settings page. */
import { api } from '../api';
import { useAppStore } from '../store';
import type { UserStatus } from '../types';

async function sendStatus(status: UserStatus): Promise<void> {
  await api.put('/api/user/status', { status });
}

/** Sidebar: changes nothing locally until the service has accepted the status. */
export async function chooseStatusInSidebar(status: UserStatus): Promise<boolean> {
  try {
    await sendStatus(status);
  } catch (error) {
    console.error('[Status]', error);
    return false;
  }
  const { user, setUser, setUserStatus } = useAppStore.getState();
  if (user) setUser({ ...user, status });
  setUserStatus(status);
  return true;
}

/** Settings page: the local choice applies at once and stays even if the service refuses it. */
export async function chooseStatusInSettings(status: UserStatus): Promise<void> {
  useAppStore.getState().setUserStatus(status);
  try {
    await sendStatus(status);
  } catch {
    // The choice stays in place either way.
  }
}
