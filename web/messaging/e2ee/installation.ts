/**
 * The encryption service of this installation for the signed-in user: one for every view (the
 * messages page and the dock) and for the session start, so they share one set-up and one key.
 */
import { onSignOut, useAppStore } from '../../core/store';
import { userIdOf } from '../../core/wire';
import { browserDmCryptoDeps } from './browserDeps';
import { DmCrypto } from './dmCrypto';

let current: { userId: string; service: DmCrypto } | null = null;

export function installationCrypto(userId: string | null): DmCrypto {
  const id = userId ?? '';
  if (!current || current.userId !== id) {
    current = { userId: id, service: new DmCrypto(browserDmCryptoDeps(), userId || null) };
  }
  return current.service;
}

/**
 * Registers this installation's device as soon as the signed-in session is ready, so friends can
 * encrypt for it before the messages page was ever opened. Failures are logged by the service.
 */
export async function registerThisDevice(stillWanted: () => boolean): Promise<void> {
  const { user, token } = useAppStore.getState();
  const userId = userIdOf(user);
  if (!userId || !token) return;
  await installationCrypto(userId).setup(token, stillWanted);
}

onSignOut(() => {
  current = null;
});
