import { beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, fakeAdapter, type Reply } from '../testing/fakeHttp';
import { removeShell } from '../testing/fakeShell';
import { expiresSoon } from './tokenExpiry';

function jwt(expSeconds: number): string {
  const part = (value: object) =>
    btoa(JSON.stringify(value)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  return `${part({ alg: 'HS256' })}.${part({ sub: 'u1', exp: expSeconds })}.sig`;
}

/** A stand-in socket: records emits, lets the test fire server events. */
class FakeSocket {
  connected = false;
  readonly emitted: Array<[string, unknown]> = [];
  /** What the service answers an acknowledged "authenticate" with. */
  authenticateAnswer: { ok: boolean } = { ok: true };
  private readonly listeners = new Map<string, Set<(...args: unknown[]) => void>>();
  constructor(readonly options: { auth: (send: (data: object) => void) => void }) {}
  on(event: string, handler: (...args: unknown[]) => void) {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set());
    this.listeners.get(event)!.add(handler);
    return this;
  }
  off(event: string, handler: (...args: unknown[]) => void) {
    this.listeners.get(event)?.delete(handler);
    return this;
  }
  removeAllListeners() {
    this.listeners.clear();
    return this;
  }
  emit(event: string, payload?: unknown, ack?: (answer: unknown) => void) {
    this.emitted.push([event, payload]);
    if (ack) queueMicrotask(() => ack(this.authenticateAnswer));
    return this;
  }
  disconnect() {
    this.connected = false;
    return this;
  }
  /** The service side: connect (handshake with the auth callback) or send an event. */
  serverConnect(): object {
    let auth: object = {};
    this.options.auth((data) => (auth = data));
    this.connected = true;
    this.fire('connect');
    return auth;
  }
  fire(event: string, ...args: unknown[]) {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(...args);
  }
}

async function setup(refreshReply: () => Reply | Promise<Reply>) {
  vi.resetModules();
  const { useAppStore } = await import('../store');
  const { api, plainHttp } = await import('../api');
  const { realtime } = await import('./connection');
  const refresh = fakeAdapter(async (request) =>
    request.url.endsWith('/api/auth/refresh') ? refreshReply() : { status: 200, data: {} },
  );
  plainHttp.defaults.adapter = refresh.adapter;
  const sockets: FakeSocket[] = [];
  realtime.useSocketFactory((_url, options) => {
    const socket = new FakeSocket(options as never);
    sockets.push(socket);
    return socket as never;
  });
  return { useAppStore, api, realtime, refresh, sockets };
}

const now = () => Math.floor(Date.now() / 1000);
const renewed = { status: 200, data: { token: 'fresh', refreshToken: 'refresh-2' } };
const always = () => true;

beforeEach(() => {
  localStorage.clear();
  removeShell();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('token expiry', () => {
  it.each([
    [30, true],
    [120, false],
    [-5, true],
  ])('a token expiring in %i s is renewed early: %s', (inSeconds, expected) => {
    expect(expiresSoon(jwt(now() + inSeconds))).toBe(expected);
  });

  it.each([['not-a-jwt'], ['a.b.c'], [`x.${btoa('{"exp":"soon"}')}.y`]])(
    'an unreadable token %s is not renewed early',
    (token) => expect(expiresSoon(token)).toBe(false),
  );
});

describe('opening', () => {
  it('renews a token about to expire before connecting, then authenticates with it', async () => {
    const { useAppStore, realtime, refresh, sockets } = await setup(() => renewed);
    useAppStore.getState().login({ _id: 'u1' }, jwt(now() + 30), 'refresh-1');
    expect(await realtime.open(always)).toBe(true);
    expect(refresh.requests.map((r) => r.body)).toEqual([{ refreshToken: 'refresh-1' }]);
    expect(sockets[0].serverConnect()).toEqual({ token: 'fresh' });
    expect(sockets[0].emitted).toEqual([['authenticate', { token: 'fresh', userId: 'u1' }]]);
    expect(realtime.current()).toBe(sockets[0]);
  });

  it('does not renew a token that lives two more minutes', async () => {
    const { useAppStore, realtime, refresh } = await setup(() => renewed);
    useAppStore.getState().login({ _id: 'u1' }, jwt(now() + 120), 'refresh-1');
    await realtime.open(always);
    expect(refresh.requests).toHaveLength(0);
  });

  it('sends the bare user id without a token', async () => {
    const { useAppStore, realtime, sockets } = await setup(() => renewed);
    useAppStore.setState({ user: { _id: 'u1' }, isAuthenticated: true, token: null });
    await realtime.open(always);
    expect(sockets[0].serverConnect()).toEqual({ token: '' });
    expect(sockets[0].emitted).toEqual([['authenticate', 'u1']]);
  });

  it('gives up when closed during the early renewal', async () => {
    const gate = deferred<Reply>();
    const { useAppStore, realtime, sockets } = await setup(() => gate.promise);
    useAppStore.getState().login({ _id: 'u1' }, jwt(now() + 10), 'refresh-1');
    const opening = realtime.open(always);
    realtime.close();
    gate.resolve(renewed);
    expect(await opening).toBe(false);
    expect(sockets).toHaveLength(0);
  });

  it('tells watchers of each connection, and of its end while it can still send', async () => {
    const { useAppStore, realtime, sockets } = await setup(() => renewed);
    useAppStore.getState().login({ _id: 'u1' }, jwt(now() + 600), 'r');
    const changes: string[] = [];
    realtime.watch((change) => {
      changes.push(`${change}:${realtime.connectionId()}`);
      if (change === 'closing') realtime.emit('userTyping', { receiverId: 'u2', isTyping: false });
    });
    await realtime.open(always);
    const first = realtime.connectionId();
    realtime.close();
    await realtime.open(always);
    expect(realtime.connectionId()).not.toBe(first);
    expect(changes).toEqual([`opened:${first}`, `closing:${first}`, `opened:${first + 1}`]);
    expect(sockets[0].emitted).toContainEqual(['userTyping', { receiverId: 'u2', isTyping: false }]);
    realtime.close();
    expect(realtime.connectionId()).toBe(0);
  });

  it('keeps screen handlers across a replaced connection until they unsubscribe', async () => {
    const { useAppStore, realtime, sockets } = await setup(() => renewed);
    useAppStore.getState().login({ _id: 'u1' }, jwt(now() + 600), 'r');
    const seen: unknown[] = [];
    const off = realtime.on('receiveMessage', (m) => seen.push(m));
    await realtime.open(always);
    sockets[0].fire('receiveMessage', 1);
    realtime.close();
    expect(realtime.current()).toBeNull();
    await realtime.open(always);
    sockets[1].fire('receiveMessage', 2);
    off();
    sockets[1].fire('receiveMessage', 3);
    expect(seen).toEqual([1, 2]);
  });

  it('a reconnection after a renewal carries the new token', async () => {
    const { useAppStore, realtime, sockets } = await setup(() => renewed);
    useAppStore.getState().login({ _id: 'u1' }, jwt(now() + 600), 'r');
    await realtime.open(always);
    sockets[0].serverConnect();
    useAppStore.getState().setToken('later');
    expect(sockets[0].serverConnect()).toEqual({ token: 'later' });
    expect(sockets[0].emitted.at(-1)).toEqual(['authenticate', { token: 'later', userId: 'u1' }]);
  });
});

describe('auth-error', () => {
  it('renews once per connection and authenticates again with the new token', async () => {
    const { useAppStore, realtime, refresh, sockets } = await setup(() => renewed);
    useAppStore.getState().login({ _id: 'u1' }, jwt(now() + 600), 'refresh-1');
    await realtime.open(always);
    const socket = sockets[0];
    socket.serverConnect();
    socket.fire('auth-error', { error: 'invalid or expired token' });
    await vi.waitFor(() => expect(socket.emitted).toHaveLength(2));
    expect(socket.emitted[1]).toEqual(['authenticate', { token: 'fresh', userId: 'u1' }]);
    socket.fire('auth-error', {});
    await new Promise((r) => setTimeout(r, 0));
    expect(refresh.requests).toHaveLength(1);
    // A new connection may renew again.
    socket.serverConnect();
    socket.fire('auth-error', {});
    await vi.waitFor(() => expect(refresh.requests).toHaveLength(2));
  });

  it('renews again each time an accepted token runs out on the same connection', async () => {
    const { useAppStore, realtime, refresh, sockets } = await setup(() => renewed);
    useAppStore.getState().login({ _id: 'u1' }, jwt(now() + 600), 'refresh-1');
    await realtime.open(always);
    const socket = sockets[0];
    socket.serverConnect();
    for (let round = 1; round <= 2; round += 1) {
      socket.fire('auth-error', { error: 'expired' });
      await vi.waitFor(() => expect(refresh.requests).toHaveLength(round));
      await vi.waitFor(() => expect(socket.emitted).toHaveLength(round + 1));
      socket.fire('onlineUsers', [{ userId: 'u1' }]);
    }
  });

  it('a renewed token the service refuses ends the session without renewing again', async () => {
    const { useAppStore, realtime, refresh, sockets } = await setup(() => renewed);
    useAppStore.getState().login({ _id: 'u1' }, jwt(now() + 600), 'refresh-1');
    await realtime.open(always);
    const socket = sockets[0];
    socket.serverConnect();
    socket.authenticateAnswer = { ok: false };
    socket.fire('auth-error', { error: 'expired' });
    await vi.waitFor(() => expect(useAppStore.getState().isAuthenticated).toBe(false));
    // One renewal, then the sign-out's own request.
    const renewals = refresh.requests.filter((request) =>
      request.url.endsWith('/api/auth/refresh'),
    );
    expect(renewals).toHaveLength(1);
    expect(socket.emitted[1]).toEqual(['authenticate', { token: 'fresh', userId: 'u1' }]);
    expect(realtime.current()).toBeNull();
  });

  it('joins a REST renewal in flight instead of spending the refresh token twice', async () => {
    const gate = deferred<Reply>();
    const { useAppStore, api, realtime, refresh, sockets } = await setup(() => gate.promise);
    useAppStore.getState().login({ _id: 'u1' }, jwt(now() + 600), 'refresh-1');
    api.defaults.adapter = fakeAdapter((request) =>
      request.authorization === 'Bearer fresh'
        ? { status: 200, data: { ok: true } }
        : { status: 401, data: { error: 'invalid or expired token' } },
    ).adapter;
    await realtime.open(always);
    const socket = sockets[0];
    socket.serverConnect();

    const call = api.get('/api/friends');
    await vi.waitFor(() => expect(refresh.requests).toHaveLength(1));
    socket.fire('auth-error', {});
    gate.resolve(renewed);
    expect((await call).data).toEqual({ ok: true });
    await vi.waitFor(() =>
      expect(socket.emitted.at(-1)).toEqual(['authenticate', { token: 'fresh', userId: 'u1' }]),
    );
    expect(refresh.requests).toHaveLength(1);
  });

  it('a failed renewal ends the session instead of leaving the connection deaf', async () => {
    const { useAppStore, realtime, sockets } = await setup(() => ({ status: 401, data: {} }));
    useAppStore.getState().login({ _id: 'u1' }, jwt(now() + 600), 'refresh-1');
    await realtime.open(always);
    sockets[0].serverConnect();
    sockets[0].fire('auth-error', {});
    await vi.waitFor(() => expect(useAppStore.getState().isAuthenticated).toBe(false));
    expect(sockets[0].emitted).toHaveLength(1);
    expect(sockets[0].connected).toBe(false);
    expect(realtime.current()).toBeNull();
  });

  it.each([
    ['refuses the stored token: the session ends', false, false],
    ['accepts it (an event sent too early was refused): nothing changes', true, true],
  ])(
    'without a refresh token (after a restart) the token is tried again; the service %s',
    async (_name, accepted, signedIn) => {
      const { useAppStore, realtime, refresh, sockets } = await setup(() => renewed);
      useAppStore.getState().login({ _id: 'u1' }, jwt(now() + 600), null);
      await realtime.open(always);
      const socket = sockets[0];
      socket.authenticateAnswer = { ok: accepted };
      socket.serverConnect();
      socket.fire('auth-error', { error: 'invalid or expired token' });
      await vi.waitFor(() => expect(socket.emitted).toHaveLength(2));
      await new Promise((r) => setTimeout(r, 0));
      expect(socket.emitted[1][0]).toBe('authenticate');
      expect(refresh.requests).toHaveLength(0);
      expect(useAppStore.getState().isAuthenticated).toBe(signedIn);
      expect(realtime.current() !== null).toBe(signedIn);
    },
  );
});
