import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { befriend, nextEvent, recordEvents, roundTrip, startService, type TestService } from './helpers';
import { ErrorText } from '../src/http/errors';

type Account = Awaited<ReturnType<TestService['register']>>;

describe('friends and blocking', () => {
  let service: TestService;
  before(async () => {
    service = await startService();
  });
  after(() => service.close());

  const lists = async (account: Account) => (await service.request('GET', '/api/friends', { token: account.token })).body;
  const relationship = async (viewer: Account, other: Account) =>
    (await service.request('GET', `/api/users/${other.user._id}`, { token: viewer.token })).body.profile.relationshipStatus;

  test('a request accepted live: both sides get their events, lists and presence follow', async () => {
    const alice = await service.register('Alice');
    const bob = await service.register('Bob');
    const a = await service.signedInSocket(alice.token);
    const b = await service.signedInSocket(bob.token);
    // Strangers do not see each other online by default.
    assert.ok(!b.online.some((u) => u.userId === alice.user._id));

    const request = nextEvent(b.socket, 'new-friend-request');
    const sent = await service.request('POST', '/api/friends/add', { token: alice.token, body: { userId: bob.user._id } });
    assert.equal(sent.status, 200);
    assert.deepEqual(sent.body, { success: true, relationshipStatus: 'pending-sent', message: 'Arkadaşlık isteği gönderildi.' });
    assert.deepEqual(await request, {
      from: { id: alice.user._id, _id: alice.user._id, name: 'Alice', email: alice.user.email, profileImage: null, picture: null },
    });
    assert.deepEqual((await lists(alice)).friendRequestsSent.map((e: { _id: string }) => e._id), [bob.user._id]);
    assert.deepEqual((await lists(bob)).friendRequestsReceived.map((e: { _id: string }) => e._id), [alice.user._id]);

    const ids = { senderId: alice.user._id, receiverId: bob.user._id };
    const accepted = nextEvent(a.socket, 'friend-request-accepted');
    const acceptedUpdate = nextEvent(b.socket, 'friend-request-accepted-update');
    const bobVisible = nextEvent(a.socket, 'user-status-change', (p) => p.userId === bob.user._id);
    const aliceVisible = nextEvent(b.socket, 'user-status-change', (p) => p.userId === alice.user._id);
    const answer = await service.request('POST', '/api/friends/accept', { token: bob.token, body: { userId: alice.user._id } });
    assert.deepEqual(answer.body, { success: true, relationshipStatus: 'friend' });
    assert.deepEqual(await accepted, ids);
    assert.deepEqual(await acceptedUpdate, ids);
    assert.deepEqual(await bobVisible, { userId: bob.user._id, isOnline: true, status: 'online' });
    assert.deepEqual(await aliceVisible, { userId: alice.user._id, isOnline: true, status: 'online' });

    const aliceLists = await lists(alice);
    assert.equal(aliceLists.friends.length, 1);
    assert.equal(aliceLists.friends[0].id, bob.user._id);
    assert.equal(aliceLists.friends[0].name, 'Bob');
    assert.deepEqual(aliceLists.friendRequestsSent, []);
    assert.deepEqual((await lists(bob)).friendRequestsReceived, []);
    a.socket.disconnect();
    b.socket.disconnect();
  });

  interface Transition {
    name: string;
    setup: 'request' | 'friends' | 'blocked';
    /** Who acts: "a" sent the request / blocked in the setup. */
    actor: 'a' | 'b';
    method: string;
    path: (other: string) => string;
    events: (a: Account, b: Account) => { a: [string, unknown][]; b: [string, unknown][] };
    after: { a: string; b: string };
  }

  const cancelledPayload = (a: Account, b: Account) => ({
    senderId: a.user._id,
    senderData: { id: a.user._id, _id: a.user._id, name: a.user.name, email: a.user.email, profileImage: null, picture: null },
    receiverId: b.user._id,
  });

  const transitions: Transition[] = [
    {
      name: 'reject',
      setup: 'request',
      actor: 'b',
      method: 'POST',
      path: () => '/api/friends/reject',
      events: (a, b) => ({
        a: [['friend-request-rejected', { senderId: a.user._id, receiverId: b.user._id }]],
        b: [['friend-request-rejected-update', { senderId: a.user._id, receiverId: b.user._id }]],
      }),
      after: { a: 'none', b: 'none' },
    },
    {
      name: 'cancel',
      setup: 'request',
      actor: 'a',
      method: 'POST',
      path: () => '/api/friends/cancel',
      events: (a, b) => ({
        a: [['friend-request-cancelled-update', cancelledPayload(a, b)]],
        b: [['friend-request-cancelled-update', cancelledPayload(a, b)]],
      }),
      after: { a: 'none', b: 'none' },
    },
    {
      name: 'remove',
      setup: 'friends',
      actor: 'a',
      method: 'POST',
      path: () => '/api/friends/remove',
      events: (a, b) => ({
        a: [['friend-removed-update', { removedFriendId: b.user._id }]],
        b: [['friend-removed-update', { removedFriendId: a.user._id }]],
      }),
      after: { a: 'none', b: 'none' },
    },
    {
      name: 'remove with DELETE',
      setup: 'friends',
      actor: 'b',
      method: 'DELETE',
      path: (other) => `/api/friends?userId=${other}`,
      events: (a, b) => ({
        a: [['friend-removed-update', { removedFriendId: b.user._id }]],
        b: [['friend-removed-update', { removedFriendId: a.user._id }]],
      }),
      after: { a: 'none', b: 'none' },
    },
    {
      name: 'block a friend',
      setup: 'friends',
      actor: 'a',
      method: 'POST',
      path: () => '/api/friends/block',
      events: (a, b) => ({
        a: [['user-blocked-update', { blockerId: a.user._id, blockedId: b.user._id }]],
        b: [
          ['user-blocked-update', { blockerId: a.user._id, blockedId: b.user._id }],
          ['friend-removed-update', { removedFriendId: a.user._id }],
        ],
      }),
      after: { a: 'blocked', b: 'blocked' },
    },
    {
      name: 'block with a pending request',
      setup: 'request',
      actor: 'b',
      method: 'POST',
      path: () => '/api/friends/block',
      events: (a, b) => ({
        a: [['user-blocked-update', { blockerId: b.user._id, blockedId: a.user._id }]],
        b: [['user-blocked-update', { blockerId: b.user._id, blockedId: a.user._id }]],
      }),
      after: { a: 'blocked', b: 'blocked' },
    },
    {
      name: 'unblock',
      setup: 'blocked',
      actor: 'a',
      method: 'POST',
      path: () => '/api/friends/unblock',
      events: (a, b) => ({
        a: [['user-unblocked-update', { blockerId: a.user._id, blockedId: b.user._id }]],
        b: [['user-unblocked-update', { blockerId: a.user._id, blockedId: b.user._id }]],
      }),
      after: { a: 'none', b: 'none' },
    },
  ];

  for (const t of transitions) {
    test(`${t.name}: events to both sides, relationship ${t.after.a}/${t.after.b}`, async () => {
      const a = await service.register('Ada');
      const b = await service.register('Ben');
      if (t.setup === 'friends') await befriend(service, a, b);
      else await service.request('POST', `/api/friends/${t.setup === 'request' ? 'add' : 'block'}`, { token: a.token, body: { userId: b.user._id } });
      const sockets = { a: await service.signedInSocket(a.token), b: await service.signedInSocket(b.token) };
      const expected = t.events(a, b);
      const seen = { a: new Map<string, unknown[]>(), b: new Map<string, unknown[]>() };
      for (const side of ['a', 'b'] as const) {
        for (const [event] of expected[side]) seen[side].set(event, recordEvents(sockets[side].socket, event));
      }
      const arrived = (['a', 'b'] as const).flatMap((side) => expected[side].map(([event, payload]) =>
        nextEvent(sockets[side].socket, event).then((got) => assert.deepEqual(got, payload, `${side} ${event}`)),
      ));
      const [actor, other] = t.actor === 'a' ? [a, b] : [b, a];
      const answer = await service.request(t.method, t.path(other.user._id), {
        token: actor.token,
        body: t.method === 'DELETE' ? undefined : { userId: other.user._id },
      });
      assert.equal(answer.status, 200, JSON.stringify(answer.body));
      await Promise.all(arrived);
      await roundTrip(sockets.a.socket);
      await roundTrip(sockets.b.socket);
      for (const side of ['a', 'b'] as const) {
        for (const [event, list] of seen[side]) assert.equal(list.length, 1, `${side} got "${event}" once`);
      }
      assert.equal(await relationship(a, b), t.after.a);
      assert.equal(await relationship(b, a), t.after.b);
      sockets.a.socket.disconnect();
      sockets.b.socket.disconnect();
    });
  }

  test('profiles and search report the relationship; users who blocked the searcher stay hidden', async () => {
    const tag = `Zed${Date.now().toString(36)}`;
    const viewer = await service.register(`${tag} Viewer`);
    const none = await service.register(`${tag} None`);
    const sent = await service.register(`${tag} Sent`);
    const received = await service.register(`${tag} Received`);
    const friend = await service.register(`${tag} Friend`);
    const blocked = await service.register(`${tag} Blocked`);
    const blocker = await service.register(`${tag} Blocker`);
    await service.request('POST', '/api/friends/add', { token: viewer.token, body: { userId: sent.user._id } });
    await service.request('POST', '/api/friends/add', { token: received.token, body: { userId: viewer.user._id } });
    await befriend(service, viewer, friend);
    await service.request('POST', '/api/friends/block', { token: viewer.token, body: { userId: blocked.user._id } });
    await service.request('POST', '/api/friends/block', { token: blocker.token, body: { userId: viewer.user._id } });

    const table: [Account, string, boolean][] = [
      [none, 'none', false],
      [sent, 'pending-sent', false],
      [received, 'pending-received', false],
      [friend, 'friend', true],
      [blocked, 'blocked', false],
      [blocker, 'blocked', false],
    ];
    for (const [other, status, showsEmail] of table) {
      const answer = await service.request('GET', `/api/users/${other.user._id}`, { token: viewer.token });
      assert.equal(answer.status, 200);
      assert.equal(answer.body.profile.id, other.user._id);
      assert.equal(answer.body.profile.relationshipStatus, status, other.user.name);
      assert.equal(answer.body.profile.email, showsEmail ? other.user.email : undefined, other.user.name);
    }

    const search = await service.request('GET', `/api/users/search?q=${encodeURIComponent(` ${tag.toLowerCase()} `)}`, {
      token: viewer.token,
    });
    assert.equal(search.status, 200);
    const found = new Map(search.body.users.map((u: { id: string; isBlocked: boolean }) => [u.id, u.isBlocked]));
    assert.deepEqual(
      new Map([none, sent, received, friend, blocked].map((u) => [u.user._id, u === blocked])),
      found,
    );
    for (const entry of search.body.users) assert.equal(entry.email, undefined);

    const byId = await service.request('GET', `/api/users/search?q=${none.user._id}`, { token: viewer.token });
    assert.deepEqual(byId.body.users.map((u: { id: string }) => u.id), [none.user._id]);
    // Wildcards match literally.
    const wildcard = await service.request('GET', `/api/users/search?q=${encodeURIComponent('%%%')}`, { token: viewer.token });
    assert.deepEqual(wildcard.body.users, []);
  });

  test('a block in either direction refuses requests and messages', async () => {
    const alice = await service.register('Alice');
    const bob = await service.register('Bob');
    await befriend(service, alice, bob);
    const b = await service.signedInSocket(bob.token);
    const requests = recordEvents(b.socket, 'new-friend-request');
    const messages = recordEvents(b.socket, 'receiveMessage');
    await service.request('POST', '/api/friends/block', { token: bob.token, body: { userId: alice.user._id } });

    const before = service.snapshot();
    for (const [path, body] of [
      ['/api/friends/add', { userId: bob.user._id }],
      ['/api/directmessages/send', { receiverId: bob.user._id, content: 'let me in' }],
    ] as const) {
      const answer = await service.request('POST', path, { token: alice.token, body });
      assert.equal(answer.status, 403, path);
      assert.equal(answer.body.error, ErrorText.contactBlocked.tr);
    }
    // The blocker cannot write to the blocked user either.
    const back = await service.request('POST', '/api/directmessages/send', {
      token: bob.token,
      body: { receiverId: alice.user._id, content: 'hi' },
    });
    assert.equal(back.status, 403);
    assert.equal(service.snapshot(), before);
    await roundTrip(b.socket);
    assert.deepEqual(requests, []);
    assert.deepEqual(messages, []);
    b.socket.disconnect();
  });

  test('privacy decides who sees online state and last seen', async () => {
    const carol = await service.register('Carol');
    const friend = await service.register('Friend');
    const stranger = await service.register('Stranger');
    await befriend(service, carol, friend);
    const f = await service.signedInSocket(friend.token);
    const s = await service.signedInSocket(stranger.token);
    const strangerSaw = recordEvents(s.socket, 'user-status-change');

    // Defaults: online and last seen for friends only.
    const online = nextEvent(f.socket, 'user-status-change', (p) => p.userId === carol.user._id);
    const c = await service.signedInSocket(carol.token);
    assert.equal((await online).isOnline, true);
    const offline = nextEvent(f.socket, 'user-status-change', (p) => p.userId === carol.user._id);
    c.socket.disconnect();
    assert.equal(typeof (await offline).lastSeen, 'string');
    await roundTrip(s.socket);
    assert.deepEqual(strangerSaw.filter((p) => p.userId === carol.user._id), []);
    const friendLists = await service.request('GET', '/api/friends', { token: friend.token });
    assert.equal(typeof friendLists.body.friends[0].lastSeen, 'string');
    assert.equal((await service.request('GET', `/api/users/${carol.user._id}`, { token: stranger.token })).body.profile.lastSeen, null);

    // Last seen for nobody: hidden from the friend as well, in lists, profiles and events.
    const patched = await service.request('PATCH', '/api/user/privacy', { token: carol.token, body: { lastSeenVisibility: 'nobody' } });
    assert.deepEqual(patched.body, {
      success: true,
      privacy: { lastSeenVisibility: 'nobody', onlineVisibility: 'friendsAndGroups', readReceiptsEnabled: true },
    });
    assert.deepEqual((await service.request('GET', '/api/user/privacy', { token: carol.token })).body.privacy, patched.body.privacy);
    assert.equal((await service.request('GET', '/api/friends', { token: friend.token })).body.friends[0].lastSeen, null);
    assert.equal((await service.request('GET', `/api/users/${carol.user._id}`, { token: friend.token })).body.profile.lastSeen, null);
    const c2 = await service.signedInSocket(carol.token);
    const offlineAgain = nextEvent(f.socket, 'user-status-change', (p) => p.userId === carol.user._id && !p.isOnline);
    c2.socket.disconnect();
    assert.equal((await offlineAgain).lastSeen, undefined);

    // Online for everyone: the stranger lists her; then nobody: the friend sees her leave.
    await service.request('PATCH', '/api/user/privacy', { token: carol.token, body: { onlineVisibility: 'everyone' } });
    const c3 = await service.signedInSocket(carol.token);
    const s2 = await service.signedInSocket(stranger.token);
    assert.ok(s2.online.some((u) => u.userId === carol.user._id));
    const hidden = nextEvent(f.socket, 'user-status-change', (p) => p.userId === carol.user._id);
    await service.request('PATCH', '/api/user/privacy', { token: carol.token, body: { onlineVisibility: 'nobody' } });
    assert.deepEqual(await hidden, { userId: carol.user._id, isOnline: false });
    const f2 = await service.signedInSocket(friend.token);
    assert.ok(!f2.online.some((u) => u.userId === carol.user._id));
    for (const x of [f, s, c3, s2, f2]) x.socket.disconnect();
  });
});
