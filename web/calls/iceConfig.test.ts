import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearIceConfigCache, fallbackIceConfig, getIceConfig, ICE_CACHE_MS } from './iceConfig';

const BASE = 'http://127.0.0.1:5050/';

function answer(status: number, body: unknown = {}, statusText = '') {
  return Promise.resolve(
    new Response(JSON.stringify(body), {
      status,
      statusText,
      headers: { 'Content-Type': 'application/json' },
    }),
  );
}

describe('getIceConfig', () => {
  let fetchMock: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    clearIceConfigCache();
    fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('asks /api/turn with the bearer token, keeps relay entries untouched and caches for 20 minutes', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const relay = { urls: ['turn:relay.example:3478'], username: 'u', credential: 'c' };
    fetchMock.mockReturnValue(
      answer(200, {
        iceServers: [
          relay,
          { urls: [] },
          { urls: 'stun:stun.example:3478' },
          null,
          { credential: 'x' },
        ],
        iceTransportPolicy: 'relay',
      }),
    );
    const config = await getIceConfig(BASE, 'tok');
    expect(fetchMock).toHaveBeenCalledWith('http://127.0.0.1:5050/api/turn', {
      headers: { Authorization: 'Bearer tok' },
    });
    expect(config).toEqual({
      iceServers: [relay, { urls: 'stun:stun.example:3478' }],
      iceTransportPolicy: 'relay',
    });
    expect(console.log).toHaveBeenCalledWith('[ICE] ICE config received', {
      serverCount: 5,
      sanitizedCount: 2,
    });

    vi.advanceTimersByTime(ICE_CACHE_MS - 1);
    expect(await getIceConfig(BASE, 'tok')).toBe(config);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    fetchMock.mockReturnValue(answer(200, { iceServers: [{ urls: 'stun:other.example' }] }));
    expect((await getIceConfig(BASE, 'tok')).iceServers).toEqual([{ urls: 'stun:other.example' }]);
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  // Every failure gives the fallback, and none of them is cached: the next call asks again.
  const failures: [string, () => Promise<Response>, string | null][] = [
    ['unauthorised', () => answer(401), '[ICE] /api/turn unauthorized, using host-only fallback'],
    ['a server error', () => answer(503, {}, 'Service Unavailable'), '[ICE] /api/turn failed'],
    [
      'an empty list',
      () => answer(200, { iceServers: [] }),
      '[ICE] Empty iceServers, using host-only fallback',
    ],
    [
      'no list at all',
      () => answer(200, { servers: 'x' }),
      '[ICE] Empty iceServers, using host-only fallback',
    ],
    [
      'a body that is not JSON',
      () => Promise.resolve(new Response('<html>', { status: 200 })),
      '[ICE] Failed to fetch /api/turn, using host-only fallback',
    ],
    [
      'a network failure',
      () => Promise.reject(new TypeError('Failed to fetch')),
      '[ICE] Failed to fetch /api/turn, using host-only fallback',
    ],
  ];
  it.each(failures)('%s: the fallback, not cached', async (_name, respond, logged) => {
    fetchMock.mockImplementation(respond);
    expect(await getIceConfig(BASE, 'tok')).toEqual(fallbackIceConfig());
    const lines = [
      ...vi.mocked(console.warn).mock.calls,
      ...vi.mocked(console.error).mock.calls,
    ].map((call) => call[0]);
    expect(lines).toContain(logged);
    await getIceConfig(BASE, 'tok');
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it('without a token asks nothing', async () => {
    expect(await getIceConfig(BASE, null)).toEqual(fallbackIceConfig());
    expect(fetchMock).not.toHaveBeenCalled();
    expect(console.warn).toHaveBeenCalledWith('[ICE] Missing token, using host-only fallback');
  });

  it('a list of only unusable entries gives the fallback, cached', async () => {
    fetchMock.mockReturnValue(answer(200, { iceServers: [{ urls: [] }] }));
    expect(await getIceConfig(BASE, 'tok')).toEqual(fallbackIceConfig());
    await getIceConfig(BASE, 'tok');
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it('the fallback bundles everything on one transport and pre-gathers candidates', () => {
    expect(fallbackIceConfig()).toMatchObject({
      bundlePolicy: 'max-bundle',
      rtcpMuxPolicy: 'require',
      iceCandidatePoolSize: 4,
    });
  });
});
