// A call that is never answered: the service's ring time (short here) ends it on both sides.
import { describe } from 'node:test';
import { useE2E, UI_TIMEOUT_MS } from './lib/harness.js';
import { callUser, incomingView, startCall, waitCallGone } from './lib/calls.js';
import { twoFriends } from './lib/social.js';

const { test } = useE2E({ serviceEnv: { VELMORA_CALL_RING_SECONDS: '3' } });

describe('unanswered calls', () => {
  test('ringing ends on both sides when the ring time is over', async (env) => {
    const [ayla, bora] = await twoFriends(env);
    const caller = await callUser(env, ayla);
    const callee = await callUser(env, bora, { sees: ayla });

    await startCall(caller, bora, { video: false });
    await incomingView(callee).waitFor({ timeout: UI_TIMEOUT_MS });
    await Promise.all([waitCallGone(caller), waitCallGone(callee)]);
  });
});
