import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ActiveCall } from '../types';
import {
  FakeLink,
  FakeStream,
  FakeTrack,
  fakeEnvironment,
  type FakeEnvironment,
} from '../testing/fakes';
import { MediaSession, WATCHDOG_MS } from './session';

const CALLER: ActiveCall = {
  isCaller: true,
  remoteUserId: 'bora',
  remoteName: 'Bora',
  isVideoCall: true,
};

function open(env: FakeEnvironment = fakeEnvironment(), call: ActiveCall = CALLER) {
  const link = new FakeLink();
  const onEnded = vi.fn();
  const session = new MediaSession(call, 'ayla', link, env, onEnded, 'call:test');
  return { link, onEnded, session, env };
}

describe('media session', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    for (const level of ['log', 'warn', 'error'] as const)
      vi.spyOn(console, level).mockImplementation(() => undefined);
  });
  afterEach(() => vi.useRealTimers());

  it('a connection lost and back within 8 s keeps the call; lost for 8 s ends it without "end-call"', async () => {
    const { session, env, onEnded, link } = open();
    await session.start();
    const pc = env.pcs[0];
    pc.setConnectionState('disconnected');
    await vi.advanceTimersByTimeAsync(7900);
    pc.setConnectionState('connected');
    await vi.advanceTimersByTimeAsync(WATCHDOG_MS);
    expect(onEnded).not.toHaveBeenCalled();
    expect(pc.closed).toBe(false);

    pc.setConnectionState('disconnected');
    await vi.advanceTimersByTimeAsync(WATCHDOG_MS - 1);
    expect(onEnded).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(onEnded).toHaveBeenCalledTimes(1);
    expect(pc.closed).toBe(true);
    expect(link.count('end-call')).toBe(0);
    expect(link.listening).toBe(0);
  });

  it.each(['failed', 'closed'] as const)(
    'a "%s" connection ends the call at once, once, without "end-call"',
    async (state) => {
      const { session, env, onEnded, link } = open();
      await session.start();
      env.pcs[0].setConnectionState(state);
      env.pcs[0].setConnectionState(state);
      link.deliver('call-ended', { peerId: 'bora' });
      expect(onEnded).toHaveBeenCalledTimes(1);
      expect(link.count('end-call')).toBe(0);
      expect(session.view.localStream!.getTracks().every((t) => t.readyState === 'ended')).toBe(
        true,
      );
    },
  );

  it('a refused microphone ends the call and tells the other party', async () => {
    const refused = Object.assign(new Error('Permission denied'), { name: 'NotAllowedError' });
    const { session, onEnded, link, env } = open(
      fakeEnvironment({ getUserMedia: () => Promise.reject(refused) }),
      {
        ...CALLER,
        isCaller: false,
      },
    );
    await session.start();
    expect(onEnded).toHaveBeenCalledTimes(1);
    expect(link.sent.filter((s) => s.event === 'end-call')).toEqual([
      { event: 'end-call', payload: { targetUserId: 'bora' } },
    ]);
    expect(env.pcs).toHaveLength(0);
  });

  it('a camera that cannot open makes a voice call with the microphone', async () => {
    const env = fakeEnvironment();
    const audioOnly = vi.fn(async (constraints: MediaStreamConstraints) => {
      if (constraints.video) throw new Error('no camera');
      return new FakeStream([new FakeTrack('audio')]) as unknown as MediaStream;
    });
    env.getUserMedia = audioOnly;
    const { session } = open(env);
    await session.start();
    expect(session.view).toMatchObject({ hasCamera: false, cameraOff: true });
    expect(env.pcs[0].senders.map((s) => s.track?.kind)).toEqual(['audio']);
  });

  it('end events for another call leave this one alone', async () => {
    const { session, link, onEnded } = open();
    await session.start();
    link.deliver('call-timeout', { peerId: 'cem' });
    link.deliver('call-ended', { peerId: 'cem' });
    expect(onEnded).not.toHaveBeenCalled();
    link.deliver('call-timeout', {});
    expect(onEnded).toHaveBeenCalledTimes(1);
  });

  it.each<[string, unknown, string | null, 'desktop' | 'web']>([
    ['the host lists a screen: that screen', [{ id: 'screen:0:0' }], 'screen:0:0', 'desktop'],
    ['the host lists none: the webview\'s own capture', [], null, 'desktop'],
    ['no host: the webview\'s own capture, shared as "web"', null, null, 'web'],
  ])('"Ekran Paylaş" when %s', async (_name, sources, captured, platform) => {
    const asked: (string | null)[] = [];
    const env = fakeEnvironment({
      invokeHost: async (channel) => (channel === 'screen:get-sources' ? sources : null),
      captureScreen: async (sourceId) => {
        asked.push(sourceId);
        return new FakeStream([new FakeTrack('video')]) as unknown as MediaStream;
      },
    });
    const { session, link } = open(env);
    await session.start();
    const offers = link.count('webrtc-offer');
    await session.startScreenShare();
    await vi.advanceTimersByTimeAsync(0);
    expect(asked).toEqual([captured]);
    expect(session.view.sharing).toBe(true);
    expect(env.pcs).toHaveLength(1);
    expect(link.count('webrtc-offer')).toBe(offers + 1);
    expect(link.sent.filter((m) => m.event === 'screen-share-status').map((m) => m.payload)).toEqual([
      { isSharing: true, to: 'bora', from: 'ayla', platform },
    ]);
  });

  it('a refused or cancelled capture says so and sends nothing', async () => {
    const env = fakeEnvironment({
      invokeHost: async () => [],
      captureScreen: async () => {
        throw new DOMException('denied', 'NotAllowedError');
      },
    });
    const { session, link } = open(env);
    await session.start();
    await session.startScreenShare();
    expect(session.view.sharing).toBe(false);
    expect(session.view.shareError).toMatch(/izin verilmedi ya da seçim iptal edildi/);
    expect(link.count('screen-share-status')).toBe(0);
  });

  it('stopping the share ends remote control: "remote-control-end", host input off, later input dropped', async () => {
    const { session, link, env } = open();
    await session.start();
    await session.startScreenShare();
    expect(session.view.sharing).toBe(true);
    link.deliver('remote-control-request', { to: 'ayla', from: 'bora' });
    session.answerControlRequest(true);
    const channel = env.pcs[0].channels[0];
    channel.receive(JSON.stringify({ type: 'mouse-down', x: 0.5, y: 0.25, button: 'right' }));
    await vi.advanceTimersByTimeAsync(0);

    // The captured screen goes away by itself.
    (session.view.screenStream!.getVideoTracks()[0] as unknown as FakeTrack).end();
    await vi.advanceTimersByTimeAsync(0);
    channel.receive(JSON.stringify({ type: 'mouse-move', x: 0.1, y: 0.1 }));
    await vi.advanceTimersByTimeAsync(0);

    const robot = env.hostCalls.filter((c) => c.channel.startsWith('robot:'));
    expect(robot).toEqual([
      { channel: 'robot:set-allowed', args: [true] },
      { channel: 'robot:click', args: [{ x: 0.5, y: 0.25, button: 'right', action: 'down' }] },
      { channel: 'robot:set-allowed', args: [false] },
    ]);
    expect(link.count('remote-control-end')).toBe(1);
    expect(session.view).toMatchObject({ sharing: false, beingControlled: false });
  });
});
