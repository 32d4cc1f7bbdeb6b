import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import type { Socket } from 'socket.io-client';
import { befriend, nextEvent, recordEvents, roundTrip, startService, waitUntil, type TestService } from './helpers';
import { ErrorText } from '../src/http/errors';

describe('realtime connection', () => {
  let service: TestService;
  before(async () => {
    service = await startService();
  });
  after(() => service.close());

  test('authenticate with a token: onlineUsers to the newcomer, user-status-change to the others', async () => {
    const alice = await service.register('Alice');
    const bob = await service.register('Bob');
    await befriend(service, alice, bob);
    const a = await service.signedInSocket(alice.token);
    assert.ok(a.online.some((u) => u.userId === alice.user._id));

    const bobOnline = nextEvent(a.socket, 'user-status-change', (p) => p.userId === bob.user._id);
    const b = await service.signedInSocket(bob.token);
    assert.deepEqual(await bobOnline, { userId: bob.user._id, isOnline: true, status: 'online' });
    const ids = b.online.map((u) => u.userId);
    assert.ok(ids.includes(alice.user._id) && ids.includes(bob.user._id));

    const pong = nextEvent(b.socket, 'pong-response');
    b.socket.emit('ping-request', { timestamp: 1234.5 });
    assert.deepEqual(await pong, { timestamp: 1234.5 });

    const bobOffline = nextEvent(a.socket, 'user-status-change', (p) => p.userId === bob.user._id);
    b.socket.disconnect();
    const offline = await bobOffline;
    assert.equal(offline.isOnline, false);
    assert.equal(typeof offline.lastSeen, 'string');
    await waitUntil(async () => {
      const profile = await service.request('GET', '/api/user/profile', { token: bob.token });
      return profile.body.user.lastSeen !== null;
    }, 'last seen to be stored');
    a.socket.disconnect();
  });

  test('a bare user id, a bad token or no authentication binds nothing', async () => {
    const watcher = await service.register('Watcher');
    const victim = await service.register('Victim');
    const w = await service.signedInSocket(watcher.token);
    const changes = recordEvents(w.socket, 'user-status-change');
    const probes = recordEvents(w.socket, 'userTyping');

    const tampered = victim.token.slice(0, -3) + 'abc';
    for (const payload of [victim.user._id, { userId: victim.user._id }, { token: tampered, userId: victim.user._id }, {}, null]) {
      const socket = service.connect();
      const online = recordEvents(socket, 'onlineUsers');
      const error = nextEvent(socket, 'auth-error');
      socket.emit('authenticate', payload);
      assert.equal(typeof (await error).error, 'string', JSON.stringify(payload));

      // Still unauthenticated: other events are refused, and a relay goes nowhere.
      for (const [event, body] of [['ping-request', { timestamp: 1 }], ['userTyping', { receiverId: watcher.user._id, isTyping: true }]] as const) {
        const refused = nextEvent(socket, 'auth-error');
        socket.emit(event, body);
        await refused;
      }
      assert.deepEqual(online, []);
      socket.disconnect();
    }
    await roundTrip(w.socket);
    assert.deepEqual(probes, []);
    assert.ok(!changes.some((c) => c.userId === victim.user._id), 'the victim never appeared online');
    w.socket.disconnect();
  });

  test('an expired access token is refused on the connection too', async () => {
    const shortLived = await startService({ VELMORA_ACCESS_TOKEN_TTL: '1' });
    try {
      const { token } = await shortLived.register();
      await waitUntil(
        async () => (await shortLived.request('GET', '/api/user/profile', { token })).status === 401,
        'the access token to expire',
      );
      const socket = shortLived.connect();
      const error = nextEvent(socket, 'auth-error');
      socket.emit('authenticate', { token });
      assert.equal((await error).error, ErrorText.invalidToken.tr);
    } finally {
      await shortLived.close();
    }
  });

  test('a relayed signal reaches every connection of the addressed user, with the true sender', async () => {
    const alice = await service.register('Alice');
    const bob = await service.register('Bob');
    const mallory = await service.register('Mallory');
    const a = await service.signedInSocket(alice.token);
    const b1 = await service.signedInSocket(bob.token);
    const b2 = await service.signedInSocket(bob.token);
    const m = await service.signedInSocket(mallory.token);
    const toMallory = recordEvents(m.socket, 'userTyping');

    const got1 = nextEvent(b1.socket, 'userTyping');
    const got2 = nextEvent(b2.socket, 'userTyping');
    // The payload claims to come from Mallory; the service says who really sent it.
    a.socket.emit('userTyping', { receiverId: bob.user._id, userId: mallory.user._id, from: mallory.user._id, isTyping: true });
    for (const payload of [await got1, await got2]) {
      assert.deepEqual(payload, { userId: alice.user._id, receiverId: bob.user._id, isTyping: true, from: alice.user._id });
    }
    await roundTrip(m.socket);
    assert.deepEqual(toMallory, []);

    // Malformed signals are dropped.
    const toBob = recordEvents(b1.socket, 'userTyping');
    for (const bad of [null, 'text', [bob.user._id], { receiverId: 42 }, { receiverId: '' }, {}]) a.socket.emit('userTyping', bad);
    await roundTrip(a.socket);
    await roundTrip(b1.socket);
    assert.deepEqual(toBob, []);

    // One of Bob's connections closing keeps him online.
    const changes = recordEvents(a.socket, 'user-status-change');
    b2.socket.disconnect();
    const stillThere = nextEvent(b1.socket, 'userTyping');
    a.socket.emit('userTyping', { receiverId: bob.user._id, isTyping: false });
    await stillThere;
    await roundTrip(a.socket);
    assert.deepEqual(
      changes.filter((c) => c.userId === bob.user._id),
      [],
    );
    for (const s of [a, b1, m]) s.socket.disconnect();
  });

  test('going invisible looks like going offline to others and is not listed', async () => {
    const alice = await service.register('Alice');
    const carol = await service.register('Carol');
    const later = await service.register('Later');
    await befriend(service, alice, carol);
    await befriend(service, later, alice);
    await befriend(service, later, carol);
    const a = await service.signedInSocket(alice.token);
    const c = await service.signedInSocket(carol.token);

    const hidden = nextEvent(a.socket, 'user-status-change', (p) => p.userId === carol.user._id);
    await service.request('PUT', '/api/user/status', { token: carol.token, body: { status: 'invisible' } });
    assert.equal((await hidden).isOnline, false);

    const l = await service.signedInSocket(later.token);
    assert.ok(!l.online.some((u) => u.userId === carol.user._id));
    assert.ok(l.online.some((u) => u.userId === alice.user._id));

    const back = nextEvent(a.socket, 'user-status-change', (p) => p.userId === carol.user._id);
    await service.request('PUT', '/api/user/status', { token: carol.token, body: { status: 'dnd' } });
    assert.deepEqual(await back, { userId: carol.user._id, isOnline: true, status: 'dnd' });
    for (const s of [a, c, l]) s.socket.disconnect();
  });
});

describe('realtime session life', () => {
  let service: TestService;
  before(async () => {
    // Tokens live a few seconds, and an unauthenticated connection one second.
    service = await startService({ VELMORA_ACCESS_TOKEN_TTL: '3', VELMORA_SOCKET_AUTH_GRACE: '1' });
  });
  after(() => service.close());

  type Account = Awaited<ReturnType<TestService['register']>>;
  /** A fresh access token through the refresh token, as the client renews it. */
  const renew = async (account: Account) => {
    const answer = await service.request('POST', '/api/auth/refresh', { body: { refreshToken: account.refreshToken } });
    assert.equal(answer.status, 200);
    account.refreshToken = answer.body.refreshToken;
    account.token = answer.body.token;
    return account.token;
  };
  /** Re-authenticates on every "auth-error", as the web client does. */
  const keepAuthenticated = (socket: Socket, account: Account) =>
    socket.on('auth-error', async () => socket.emit('authenticate', { token: await renew(account) }));

  test('when the token runs out the connection gets "auth-error" and nothing more until it authenticates again', async () => {
    const alice = await service.register('Alice');
    const bob = await service.register('Bob');
    await befriend(service, alice, bob);
    const b = await service.signedInSocket(bob.token);
    keepAuthenticated(b.socket, bob);
    const a = await service.signedInSocket(alice.token);
    const flicker = recordEvents(b.socket, 'user-status-change');

    await nextEvent(a.socket, 'auth-error');
    const missed = recordEvents<{ content: string }>(a.socket, 'receiveMessage');
    const send = async (content: string) =>
      service.request('POST', '/api/directmessages/send', {
        token: await renew(bob),
        body: { receiverId: alice.user._id, content },
      });
    const waiting = (await send('while expired')).body.message;
    assert.equal(waiting.status, 'sent', 'not delivered to a connection that cannot receive it');

    // An event sent now is refused; its refusal comes after anything the service sent before it.
    const refusal = nextEvent(a.socket, 'auth-error');
    a.socket.emit('ping-request', { timestamp: 1 });
    await refusal;
    assert.equal(missed.length, 0, 'nothing reached the connection while it could not receive');

    const delivered = nextEvent(b.socket, 'message-status-update', (p) => p.messageId === waiting._id);
    const online = nextEvent(a.socket, 'onlineUsers');
    const caughtUp = nextEvent(a.socket, 'receiveMessage', (m) => m._id === waiting._id);
    a.socket.emit('authenticate', { token: await renew(alice) });
    await online;
    // Once it authenticates again it gets what arrived meanwhile, once.
    assert.equal((await caughtUp).content, 'while expired');
    await delivered;
    const received = nextEvent(a.socket, 'receiveMessage', (m) => m.content === 'after renewal');
    await send('after renewal');
    await received;
    assert.deepEqual(
      missed.map((m) => m.content),
      ['while expired', 'after renewal'],
    );
    assert.deepEqual(
      flicker.filter((c) => c.userId === alice.user._id && !c.isOnline),
      [],
      'a renewal does not show the user going offline',
    );
    a.socket.disconnect();
    b.socket.disconnect();
  });

  test('a connection that never authenticates, or does not renew, is closed after the grace period', async () => {
    const idle = service.connect();
    assert.equal(await nextEvent(idle, 'disconnect'), 'io server disconnect');

    const account = await service.register();
    const { socket } = await service.signedInSocket(account.token);
    await nextEvent(socket, 'auth-error');
    assert.equal(await nextEvent(socket, 'disconnect'), 'io server disconnect');
  });
});

describe('sign-out and realtime', () => {
  let service: TestService;
  before(async () => {
    service = await startService();
  });
  after(() => service.close());

  test('sign-out closes the connections of that session; another session of the user keeps its own', async () => {
    const alice = await service.register('Alice');
    const bob = await service.register('Bob');
    await befriend(service, alice, bob);
    const second = (
      await service.request('POST', '/api/auth/login', { body: { email: alice.user.email, password: alice.password } })
    ).body;
    const ended = await service.signedInSocket(alice.token);
    const kept = await service.signedInSocket(second.token);
    const afterwards = recordEvents(ended.socket, 'receiveMessage');

    const closed = nextEvent(ended.socket, 'disconnect');
    await service.request('POST', '/api/auth/logout', { body: { refreshToken: alice.refreshToken } });
    assert.equal(await closed, 'io server disconnect');

    const received = nextEvent(kept.socket, 'receiveMessage');
    await service.request('POST', '/api/directmessages/send', {
      token: bob.token,
      body: { receiverId: alice.user._id, content: 'still here?' },
    });
    assert.equal((await received).content, 'still here?');
    assert.deepEqual(afterwards, []);

    // The old token cannot bind a new connection either.
    const retry = service.connect();
    const refused = nextEvent(retry, 'auth-error');
    retry.emit('authenticate', { token: alice.token });
    assert.equal((await refused).error, ErrorText.invalidToken.tr);
    kept.socket.disconnect();
  });
});
