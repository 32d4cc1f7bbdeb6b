/**
 * This installation's device, registered for the signed-in user as soon as the session starts,
 * so friends can encrypt for it before the messages page was ever opened. The views register it
 * again when they open (their set-ups and this one run one at a time, on the same stored key).
 */
import { useAppStore } from '../../core/store';
import { userIdOf } from '../../core/wire';
import { browserDmCryptoDeps } from './browserDeps';
import { DmCrypto } from './dmCrypto';

export async function registerThisDevice(stillWanted: () => boolean): Promise<void> {
  const { user, token } = useAppStore.getState();
  const userId = userIdOf(user);
  if (!userId || !token) return;
  // Failures are written to the console by the service; the views try again when they open.
  await new DmCrypto(browserDmCryptoDeps(), userId).setup(token, stillWanted);
}
