import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { realtime } from '../core/realtime';
import { requestCall } from '../core/shell';
import { callsRealtime, dispatchCall } from './controller';
import { isCallActive, leaveCallIfAny } from './registry';
import { initialCallsFields, useCallsStore } from './store';

const ayla = { callerId: 'ayla', callerName: 'Ayla', isVideoCall: false };

describe('call registry and the home view', () => {
  let uninstall: () => void;
  beforeAll(() => {
    uninstall = callsRealtime.install!();
  });
  afterAll(() => uninstall());
  beforeEach(() => {
    useCallsStore.setState(initialCallsFields());
    vi.stubGlobal(
      'Audio',
      class {
        loop = false;
        volume = 1;
        preload = '';
        currentTime = 0;
        play = () => Promise.resolve();
        pause() {}
        load() {}
        addEventListener() {}
      },
    );
  });

  it('is active only while a call screen is open; leaving emits one "end-call"', () => {
    const emit = vi.spyOn(realtime, 'emit').mockReturnValue(true);
    dispatchCall({ type: 'incoming-call', call: ayla });
    expect(isCallActive()).toBe(false);
    expect(useCallsStore.getState().callOverlayActive).toBe(true);

    dispatchCall({ type: 'accept', self: { id: 'me', name: 'Deniz' } });
    expect(isCallActive()).toBe(true);
    leaveCallIfAny();
    leaveCallIfAny();
    expect(emit.mock.calls.filter(([event]) => event === 'end-call')).toEqual([
      ['end-call', { targetUserId: 'ayla' }],
    ]);
    expect(isCallActive()).toBe(false);
    expect(useCallsStore.getState().callOverlayActive).toBe(false);
  });

  it('a call request waits for the connection', () => {
    const emit = vi.spyOn(realtime, 'emit').mockReturnValue(true);
    const current = vi.spyOn(realtime, 'current').mockReturnValue(null);
    const request = { remoteUserId: 'bora', remoteName: 'Bora', isVideoCall: true };
    requestCall(request);
    expect(useCallsStore.getState().pendingOutCall).toEqual(request);
    expect(emit).not.toHaveBeenCalled();

    current.mockReturnValue({ id: 's1' } as never);
    requestCall(request);
    expect(emit).toHaveBeenCalledWith(
      'initiate-call',
      expect.objectContaining({ receiverId: 'bora' }),
    );
    expect(useCallsStore.getState()).toMatchObject({
      pendingOutCall: null,
      slots: { outgoing: request },
    });
  });
});
