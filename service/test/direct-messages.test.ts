import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { befriend, nextEvent, recordEvents, roundTrip, startService, type TestService } from './helpers';
import { ErrorText } from '../src/http/errors';

type Account = Awaited<ReturnType<TestService['register']>>;
const { subtle } = webcrypto;
const P256 = { name: 'ECDH', namedCurve: 'P-256' } as const;

/** One installation's device key, as the web interface keeps it. */
async function deviceKey() {
  const pair = await subtle.generateKey(P256, false, ['deriveKey']);
  return { pair, jwk: await subtle.exportKey('jwk', pair.publicKey) };
}

/** One per-device copy in the interface's wire format: IV + AES-GCM output, ephemeral key as JWK text. */
async function encryptFor(jwk: webcrypto.JsonWebKey, deviceId: string, plain: string, senderDeviceId: string) {
  const ephemeral = await subtle.generateKey(P256, true, ['deriveKey']);
  const device = await subtle.importKey('jwk', jwk, P256, false, []);
  const key = await subtle.deriveKey({ name: 'ECDH', public: device }, ephemeral.privateKey, { name: 'AES-GCM', length: 256 }, false, ['encrypt']);
  const iv = webcrypto.getRandomValues(new Uint8Array(12));
  const sealed = new Uint8Array(await subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(plain)));
  return {
    deviceId,
    ciphertext: Buffer.concat([iv, sealed]).toString('base64'),
    ephemeralPublicKey: JSON.stringify(await subtle.exportKey('jwk', ephemeral.publicKey)),
    senderDeviceId,
  };
}

async function decrypt(pair: webcrypto.CryptoKeyPair, copy: { ciphertext: string; ephemeralPublicKey: string }) {
  const ephemeral = await subtle.importKey('jwk', JSON.parse(copy.ephemeralPublicKey), P256, false, []);
  const key = await subtle.deriveKey({ name: 'ECDH', public: ephemeral }, pair.privateKey, { name: 'AES-GCM', length: 256 }, false, ['decrypt']);
  const bytes = Buffer.from(copy.ciphertext, 'base64');
  return new TextDecoder().decode(await subtle.decrypt({ name: 'AES-GCM', iv: bytes.subarray(0, 12) }, key, bytes.subarray(12)));
}

describe('direct messages', () => {
  let service: TestService;
  before(async () => {
    service = await startService();
  });
  after(() => service.close());

  const send = (from: Account, to: Account, body: Record<string, unknown> = {}) =>
    service.request('POST', '/api/directmessages/send', {
      token: from.token,
      body: { receiverId: to.user._id, content: 'hello', messageType: 'text', isE2EE: false, encryptedPayloads: [], ...body },
    });
  const history = async (viewer: Account, peer: Account, query = '') =>
    (await service.request('GET', `/api/directmessages/conversation/${peer.user._id}${query}`, { token: viewer.token })).body;
  const pair = async () => {
    const a = await service.register('Alice');
    const b = await service.register('Bob');
    await befriend(service, a, b);
    return [a, b] as const;
  };

  test('a sent message reaches the receiver live, is delivered, and "send-message" syncs only the sender\'s other connections', async () => {
    const [alice, bob] = await pair();
    const mallory = await service.register('Mallory');
    const a1 = await service.signedInSocket(alice.token);
    const a2 = await service.signedInSocket(alice.token);
    const b = await service.signedInSocket(bob.token);
    const m = await service.signedInSocket(mallory.token);
    const toMallory = recordEvents(m.socket, 'receiveMessage');

    const received = nextEvent(b.socket, 'receiveMessage');
    const delivered = nextEvent(a1.socket, 'message-status-update');
    const answer = await send(alice, bob, { content: 'Merhaba Bob' });
    assert.equal(answer.status, 200);
    const message = answer.body.message;
    assert.equal(message.senderId, alice.user._id);
    assert.equal(message.receiverId, bob.user._id);
    assert.equal(message.content, 'Merhaba Bob');
    assert.equal(message.message, 'Merhaba Bob');
    assert.equal(message.status, 'delivered');
    assert.equal(message._id, message.id);
    const got = await received;
    assert.equal(got._id, message._id);
    assert.equal(got.content, 'Merhaba Bob');
    const status = await delivered;
    assert.equal(status.messageId, message._id);
    assert.equal(status.status, 'delivered');
    assert.equal(typeof status.deliveredAt, 'string');

    const synced = nextEvent(a2.socket, 'messageSent');
    const echoed = recordEvents(a1.socket, 'messageSent');
    // The sender field of the payload is ignored: the connection's user is the sender.
    a1.socket.emit('send-message', { senderId: mallory.user._id, receiverId: bob.user._id, message });
    assert.equal((await synced)._id, message._id);
    // Somebody else's message id relays nothing.
    const stolen = recordEvents(b.socket, 'messageSent');
    m.socket.emit('send-message', { senderId: alice.user._id, receiverId: bob.user._id, message: { _id: message._id } });
    for (const s of [a1, m, b]) await roundTrip(s.socket);
    assert.deepEqual(echoed, []);
    assert.deepEqual(stolen, []);
    assert.deepEqual(toMallory, []);
    for (const s of [a1, a2, b, m]) s.socket.disconnect();
  });

  test('a message to an offline user is delivered when they connect', async () => {
    const [alice, bob] = await pair();
    const a = await service.signedInSocket(alice.token);
    const answer = await send(alice, bob);
    assert.equal(answer.body.message.status, 'sent');
    const delivered = nextEvent(a.socket, 'message-status-update');
    const b = await service.signedInSocket(bob.token);
    assert.equal((await delivered).messageId, answer.body.message._id);
    assert.equal((await history(alice, bob)).messages[0].status, 'delivered');
    a.socket.disconnect();
    b.socket.disconnect();
  });

  test('mark-read: the sender sees the read mark only when the reader shares read receipts', async () => {
    for (const shares of [true, false]) {
      const [alice, bob] = await pair();
      if (!shares) await service.request('PATCH', '/api/user/privacy', { token: bob.token, body: { readReceiptsEnabled: false } });
      await send(alice, bob, { content: 'one' });
      await send(alice, bob, { content: 'two' });
      const a = await service.signedInSocket(alice.token);
      const b = await service.signedInSocket(bob.token);
      const aliceSaw = recordEvents(a.socket, 'messages-read-update');
      const bobOwn = nextEvent(b.socket, 'messages-read-update');

      const list = (await service.request('GET', '/api/directmessages/all', { token: bob.token })).body.conversations;
      assert.equal(list[0].unreadCount, 2);
      const read = await service.request('POST', '/api/directmessages/mark-read', { token: bob.token, body: { userId: alice.user._id } });
      assert.deepEqual(read.body, { success: true, count: 2 });
      const own = await bobOwn;
      assert.deepEqual({ ...own, readAt: typeof own.readAt }, { senderId: alice.user._id, receiverId: bob.user._id, readAt: 'string' });
      await roundTrip(b.socket);
      await roundTrip(a.socket);
      assert.equal(aliceSaw.length, shares ? 1 : 0);
      const seenByAlice = (await history(alice, bob)).messages;
      assert.deepEqual(seenByAlice.map((m: { status: string }) => m.status), shares ? ['read', 'read'] : ['delivered', 'delivered']);
      assert.equal(seenByAlice[0].read, shares);
      assert.deepEqual((await history(bob, alice)).messages.map((m: { read: boolean }) => m.read), [true, true]);
      const after = (await service.request('GET', '/api/directmessages/all', { token: bob.token })).body.conversations;
      assert.equal(after[0].unreadCount, 0);
      a.socket.disconnect();
      b.socket.disconnect();
    }
  });

  test('history pages backwards, oldest first, and holds only the caller\'s own conversations', async () => {
    const [alice, bob] = await pair();
    const carol = await service.register('Carol');
    for (let i = 1; i <= 7; i += 1) await send(i % 2 ? alice : bob, i % 2 ? bob : alice, { content: `m${i}` });
    await send(carol, alice, { content: 'elsewhere' });

    const texts = (page: { messages: { content: string }[] }) => page.messages.map((m) => m.content);
    const first = await history(alice, bob, '?limit=3');
    assert.deepEqual(texts(first), ['m5', 'm6', 'm7']);
    assert.equal(first.hasMore, true);
    const second = await history(alice, bob, `?limit=3&before=${first.messages[0]._id}`);
    assert.deepEqual(texts(second), ['m2', 'm3', 'm4']);
    const last = await history(alice, bob, `?limit=3&before=${second.messages[0]._id}`);
    assert.deepEqual(texts(last), ['m1']);
    assert.equal(last.hasMore, false);
    assert.deepEqual(texts(await history(alice, bob)), ['m1', 'm2', 'm3', 'm4', 'm5', 'm6', 'm7']);

    // Carol sees nothing of Alice and Bob's conversation, not even by paging from one of its ids.
    assert.deepEqual(texts(await history(carol, bob)), []);
    const peek = await service.request('GET', `/api/directmessages/conversation/${alice.user._id}?before=${first.messages[0]._id}`, {
      token: carol.token,
    });
    assert.equal(peek.status, 404);
  });

  test('typing signals reach the receiver with the true sender, never a forged one, and not across a block', async () => {
    const [alice, bob] = await pair();
    const mallory = await service.register('Mallory');
    const a = await service.signedInSocket(alice.token);
    const b = await service.signedInSocket(bob.token);
    const m = await service.signedInSocket(mallory.token);
    const toMallory = recordEvents(m.socket, 'userTyping');

    const expected = { userId: alice.user._id, receiverId: bob.user._id, isTyping: true, from: alice.user._id };
    const typing = nextEvent(b.socket, 'userTyping');
    const alias = nextEvent(b.socket, 'user-typing');
    a.socket.emit('userTyping', { receiverId: bob.user._id, userId: mallory.user._id, from: mallory.user._id, isTyping: true });
    assert.deepEqual(await typing, expected);
    assert.deepEqual(await alias, expected);

    await service.request('POST', '/api/friends/block', { token: bob.token, body: { userId: mallory.user._id } });
    const toBob = recordEvents(b.socket, 'userTyping');
    m.socket.emit('userTyping', { receiverId: bob.user._id, isTyping: true });
    for (const bad of [null, 'x', { receiverId: 'not-an-id', isTyping: true }, { isTyping: true }]) a.socket.emit('userTyping', bad);
    for (const s of [m, a, b]) await roundTrip(s.socket);
    assert.deepEqual(toBob, []);
    assert.deepEqual(toMallory, []);
    for (const s of [a, b, m]) s.socket.disconnect();
  });

  test('reactions, pins, edits and deletion: only participants, and changes only by the sender', async () => {
    const [alice, bob] = await pair();
    const carol = await service.register('Carol');
    const sent = (await send(alice, bob, { content: 'original' })).body.message;

    const before = service.snapshot();
    const refusals: [Account, string, string, unknown, number][] = [
      [carol, 'POST', '/api/directmessages/reaction', { messageId: sent._id, emoji: '👍' }, 404],
      [carol, 'POST', '/api/directmessages/pin', { messageId: sent._id }, 404],
      [carol, 'PATCH', `/api/messages/${sent._id}`, { content: 'mine now', isE2EE: false, encryptedPayloads: [] }, 404],
      [bob, 'PATCH', `/api/messages/${sent._id}`, { content: 'changed by Bob', isE2EE: false, encryptedPayloads: [] }, 403],
      [carol, 'DELETE', `/api/directmessages/delete?messageId=${sent._id}&type=everyone`, undefined, 404],
      [carol, 'DELETE', `/api/directmessages/delete?messageId=${sent._id}&type=me`, undefined, 404],
      [bob, 'DELETE', `/api/directmessages/delete?messageId=${sent._id}&type=everyone`, undefined, 403],
    ];
    for (const [who, method, route, body, status] of refusals) {
      const answer = await service.request(method, route, { token: who.token, body });
      assert.equal(answer.status, status, `${who.user.name} ${method} ${route}`);
      assert.equal(typeof answer.body.error, 'string');
    }
    assert.equal(service.snapshot(), before);

    const react = (who: Account, emoji: string) =>
      service.request('POST', '/api/directmessages/reaction', { token: who.token, body: { messageId: sent._id, emoji } });
    assert.equal((await react(bob, '👍')).body.active, true);
    assert.equal((await react(alice, '👍')).body.active, true);
    assert.deepEqual((await react(bob, '❤️')).body.message.reactions, [
      { emoji: '👍', users: [bob.user._id, alice.user._id] },
      { emoji: '❤️', users: [bob.user._id] },
    ]);
    assert.equal((await react(bob, '👍')).body.active, false);
    const pinned = await service.request('POST', '/api/directmessages/pin', { token: bob.token, body: { messageId: sent._id } });
    assert.deepEqual(pinned.body.message.pinnedBy, [bob.user._id]);
    const seen = (await history(alice, bob)).messages[0];
    assert.deepEqual(seen.reactions, [
      { emoji: '👍', users: [alice.user._id] },
      { emoji: '❤️', users: [bob.user._id] },
    ]);

    const edited = await service.request('PATCH', `/api/messages/${sent._id}`, {
      token: alice.token,
      body: { content: 'edited', isE2EE: false, encryptedPayloads: [] },
    });
    assert.equal(edited.status, 200);
    assert.equal(edited.body.message.content, 'edited');
    assert.equal(edited.body.message.isEdited, true);
    assert.equal(typeof edited.body.message.editedAt, 'string');
    assert.deepEqual(edited.body.message.editHistory.map((e: { content: string }) => e.content), ['original']);
    assert.equal((await history(bob, alice)).messages[0].content, 'edited');

    const other = (await send(bob, alice, { content: 'second' })).body.message;
    const hide = await service.request('DELETE', `/api/directmessages/delete?messageId=${other._id}&type=me`, { token: alice.token });
    assert.equal(hide.status, 200);
    assert.deepEqual((await history(alice, bob)).messages.map((m: { _id: string }) => m._id), [sent._id]);
    assert.equal((await history(bob, alice)).messages.length, 2);
    const gone = await service.request('DELETE', `/api/directmessages/delete?messageId=${sent._id}&type=everyone`, { token: alice.token });
    assert.equal(gone.status, 200);
    assert.deepEqual((await history(bob, alice)).messages.map((m: { _id: string }) => m._id), [other._id]);
    assert.deepEqual((await history(alice, bob)).messages, []);
  });

  test('the conversation list: newest first, with the last message summary and unread count', async () => {
    const me = await service.register('Me');
    const ann = await service.register('Ann');
    const ben = await service.register('Ben');
    await send(ann, me, { content: 'from Ann 1' });
    await send(ann, me, { content: 'from Ann 2' });
    const quoted = (await send(ben, me, { content: 'from Ben' })).body.message;
    const reply = await send(me, ben, { content: 'reply', replyTo: quoted._id });
    assert.deepEqual(reply.body.message.replyTo, {
      messageId: quoted._id,
      sender: ben.user._id,
      senderName: 'Ben',
      messageType: 'text',
      contents: 'from Ben',
      previewText: 'from Ben',
    });

    const list = (await service.request('GET', '/api/directmessages/all', { token: me.token })).body.conversations;
    assert.deepEqual(
      list.map((c: Record<string, unknown>) => [c.userId, c.userName, c.lastMessage, c.lastMessageSender, c.unreadCount]),
      [
        [ben.user._id, 'Ben', 'reply', me.user._id, 1],
        [ann.user._id, 'Ann', 'from Ann 2', ann.user._id, 2],
      ],
    );
    assert.equal(list[0].lastMessageType, 'text');
    assert.equal(list[0].lastMessageIsE2EE, false);
    assert.deepEqual(list[0].lastMessageEncryptedPayloads, []);
    assert.equal(typeof list[0].lastMessageTime, 'string');
    assert.equal(list[0].lastMessageIsExpired, false);
  });

  test('devices: registered keys are listed for oneself and for peers exactly as sent', async () => {
    const [alice, bob] = await pair();
    const key = await deviceKey();
    const registered = await service.request('POST', '/api/user/devices', {
      token: bob.token,
      body: { deviceId: 'desktop-1700000000000-0.5f3a', deviceName: 'Desktop App', publicKey: key.jwk },
    });
    assert.equal(registered.status, 200);
    // Registering again renews the same device rather than adding one.
    const again = await service.request('POST', '/api/user/devices', {
      token: bob.token,
      body: { deviceId: 'desktop-1700000000000-0.5f3a', deviceName: 'Desktop App', publicKey: key.jwk },
    });
    assert.equal(again.status, 200);
    const own = (await service.request('GET', '/api/user/devices', { token: bob.token })).body.devices;
    assert.equal(own.length, 1);
    assert.equal(own[0].deviceId, 'desktop-1700000000000-0.5f3a');
    assert.equal(own[0].deviceName, 'Desktop App');
    // Same members in the same order: both sides' safety codes hash this text.
    assert.equal(JSON.stringify(own[0].publicKeyJwk), JSON.stringify(key.jwk));
    const peer = (await service.request('GET', `/api/users/${bob.user._id}`, { token: alice.token })).body.user.devices;
    assert.equal(JSON.stringify(peer.map((d: { publicKeyJwk: unknown }) => d.publicKeyJwk)), JSON.stringify([key.jwk]));
    assert.deepEqual((await service.request('GET', '/api/user/devices', { token: alice.token })).body.devices, []);

    // A private key is never taken.
    const withPrivate = await subtle.exportKey('jwk', (await subtle.generateKey(P256, true, ['deriveKey'])).privateKey);
    const refused = await service.request('POST', '/api/user/devices', {
      token: alice.token,
      body: { deviceId: 'other-device', deviceName: 'Desktop App', publicKey: withPrivate },
    });
    assert.equal(refused.status, 400);
    assert.equal(refused.body.error, ErrorText.invalidPublicKey.tr);
  });

  test('an encrypted message: only ciphertext is stored and relayed, never its text', async () => {
    const [alice, bob] = await pair();
    const aliceKey = await deviceKey();
    const bobKey = await deviceKey();
    for (const [who, deviceId, key] of [[alice, 'alice-device', aliceKey], [bob, 'bob-device', bobKey]] as const) {
      await service.request('POST', '/api/user/devices', {
        token: who.token,
        body: { deviceId, deviceName: 'Desktop App', publicKey: key.jwk },
      });
    }
    const marker = `PLAINTEXT-MARKER-${Date.now()}`;
    const devices = (await service.request('GET', `/api/users/${bob.user._id}`, { token: alice.token })).body.user.devices;
    const copies = [
      await encryptFor(devices[0].publicKeyJwk, devices[0].deviceId, marker, 'alice-device'),
      await encryptFor(aliceKey.jwk, 'alice-device', marker, 'alice-device'),
    ];
    const b = await service.signedInSocket(bob.token);
    const received = nextEvent(b.socket, 'receiveMessage');
    const answer = await send(alice, bob, { content: '', isE2EE: true, encryptedPayloads: copies });
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    assert.equal(answer.body.message.content, '');
    assert.equal(answer.body.message.isE2EE, true);
    assert.deepEqual(answer.body.message.encryptedPayloads, copies);
    const live = await received;
    assert.deepEqual(live.encryptedPayloads, copies);
    const forBob = live.encryptedPayloads.find((c: { deviceId: string }) => c.deviceId === 'bob-device');
    assert.equal(await decrypt(bobKey.pair, forBob), marker);

    const summary = (await service.request('GET', '/api/directmessages/all', { token: bob.token })).body.conversations[0];
    assert.equal(summary.lastMessage, '');
    assert.equal(summary.lastMessageIsE2EE, true);
    assert.deepEqual(summary.lastMessageEncryptedPayloads, copies);

    // An encrypted message that also carries its text in the clear is refused, not stored.
    const leaky = await send(alice, bob, { content: marker, isE2EE: true, encryptedPayloads: copies });
    assert.equal(leaky.status, 400);
    assert.equal(leaky.body.error, ErrorText.encryptedWithText.tr);
    // Nor can an edit bring the text in.
    const leakyEdit = await service.request('PATCH', `/api/messages/${answer.body.message._id}`, {
      token: alice.token,
      body: { content: marker, isE2EE: true, encryptedPayloads: copies },
    });
    assert.equal(leakyEdit.status, 400);

    const stored = service.db.prepare('SELECT content FROM direct_messages WHERE id = ?').get(answer.body.message._id) as {
      content: string;
    };
    assert.equal(stored.content, '');
    const dataDir = service.settings.dataDir;
    for (const file of fs.readdirSync(dataDir).filter((name) => name.startsWith('velmora.sqlite'))) {
      const bytes = fs.readFileSync(path.join(dataDir, file));
      assert.equal(bytes.includes(Buffer.from(marker)), false, `${file} holds the plaintext`);
    }
    b.socket.disconnect();
  });
});

describe('bounded growth and honest records in direct messages', () => {
  let service: TestService;
  before(async () => {
    service = await startService({ VELMORA_HISTORY_PAGE_BYTES: '50000' });
  });
  after(() => service.close());

  const send = (from: Account, to: Account, body: Record<string, unknown> = {}) =>
    service.request('POST', '/api/directmessages/send', {
      token: from.token,
      body: { receiverId: to.user._id, content: 'hello', ...body },
    });
  const pair = async () => {
    const a = await service.register('Alice');
    const b = await service.register('Bob');
    await befriend(service, a, b);
    return [a, b] as const;
  };
  const stored = (sql: string, ...params: unknown[]) => service.db.prepare(sql).get(...params) as { n: number };

  test('the edit history keeps the newest versions within its count and size', async () => {
    const [alice, bob] = await pair();
    const message = (await send(alice, bob, { content: 'v0' })).body.message;
    const long = (i: number) => `v${i} `.padEnd(20_000, 'x');
    let last;
    for (let i = 1; i <= 25; i += 1) {
      last = await service.request('PATCH', `/api/messages/${message._id}`, {
        token: alice.token,
        body: { content: i <= 22 ? `v${i}` : long(i), isE2EE: false, encryptedPayloads: [] },
      });
      assert.equal(last.status, 200);
    }
    const history: { content: string }[] = last!.body.message.editHistory;
    // Versions v24, v23 (20 000 characters each) and short ones before them, 40 000 characters at most.
    assert.deepEqual(history.slice(-2).map((e) => e.content.slice(0, 4)), ['v23 ', 'v24 ']);
    assert.ok(history.length <= 20);
    assert.ok(history.reduce((sum, e) => sum + e.content.length, 0) <= 40_000);
    assert.equal(stored('SELECT count(*) AS n FROM message_edits WHERE message_id = ?', message._id).n, history.length);

    // Many small edits: only the newest 20 stay.
    const small = (await send(alice, bob, { content: 's0' })).body.message;
    for (let i = 1; i <= 30; i += 1) {
      await service.request('PATCH', `/api/messages/${small._id}`, { token: alice.token, body: { content: `s${i}` } });
    }
    const kept = (await service.request('GET', `/api/directmessages/conversation/${bob.user._id}`, { token: alice.token }))
      .body.messages.find((m: { _id: string }) => m._id === small._id).editHistory;
    assert.deepEqual(kept.map((e: { content: string }) => e.content), Array.from({ length: 20 }, (_, i) => `s${i + 10}`));
  });

  test('a history page is bounded in bytes as well as in count, and pages on from there', async () => {
    const [alice, bob] = await pair();
    const ids: string[] = [];
    for (let i = 0; i < 5; i += 1) ids.push((await send(alice, bob, { content: `${i}`.padEnd(20_000, '.') })).body.message._id);
    const page = async (query: string) =>
      (await service.request('GET', `/api/directmessages/conversation/${alice.user._id}${query}`, { token: bob.token })).body;
    const first = await page('?limit=50');
    assert.deepEqual(first.messages.map((m: { _id: string }) => m._id), ids.slice(3));
    assert.equal(first.hasMore, true);
    const second = await page(`?limit=50&before=${ids[3]}`);
    assert.deepEqual(second.messages.map((m: { _id: string }) => m._id), ids.slice(1, 3));
    // A single message larger than the bound still comes, alone.
    const huge = (await send(alice, bob, { content: 'x'.repeat(20_000), messageType: 'text' })).body.message;
    await service.request('PATCH', `/api/messages/${huge._id}`, { token: alice.token, body: { content: 'y'.repeat(20_000) } });
    await service.request('PATCH', `/api/messages/${huge._id}`, { token: alice.token, body: { content: 'z'.repeat(20_000) } });
    assert.deepEqual((await page('')).messages.map((m: { _id: string }) => m._id), [huge._id]);
  });

  test('a retried send with the same client id stores and delivers one message', async () => {
    const [alice, bob] = await pair();
    const b = await service.signedInSocket(bob.token);
    const received = recordEvents(b.socket, 'receiveMessage');
    const key = `temp_${Date.now()}`;
    const [one, two] = await Promise.all([0, 1].map(() => send(alice, bob, { content: 'once', clientMessageId: key })));
    const three = await send(alice, bob, { content: 'once', clientMessageId: key });
    assert.deepEqual([one.status, two.status, three.status], [200, 200, 200]);
    assert.equal(one.body.message._id, two.body.message._id);
    assert.equal(one.body.message._id, three.body.message._id);
    assert.equal(stored('SELECT count(*) AS n FROM direct_messages WHERE sender_id = ?', alice.user._id).n, 1);

    // The same id for different content is refused; without an id every send is a new message.
    const clash = await send(alice, bob, { content: 'something else', clientMessageId: key });
    assert.equal(clash.status, 409);
    assert.equal(clash.body.error, ErrorText.idempotencyKeyReused.tr);
    await send(alice, bob, { content: 'again' });
    await send(alice, bob, { content: 'again' });
    assert.equal(stored('SELECT count(*) AS n FROM direct_messages WHERE sender_id = ?', alice.user._id).n, 3);
    await roundTrip(b.socket);
    assert.deepEqual(received.map((m) => m.content), ['once', 'again', 'again']);
    b.socket.disconnect();
  });

  test('a forward names the true author of a message the forwarder can read', async () => {
    const [alice, bob] = await pair();
    const carol = await service.register('Carol');
    await befriend(service, bob, carol);
    const original = (await send(alice, bob, { content: 'from Alice' })).body.message;
    const forged = { sourceType: 'dm', messageId: original._id, authorId: carol.user._id, authorName: 'Somebody Else', contextName: 'Fake', createdAt: '2001-01-01T00:00:00.000Z', previewText: 'from Alice' };
    const forwarded = await send(bob, carol, { content: 'from Alice', forwardedFrom: forged });
    assert.equal(forwarded.status, 200);
    assert.deepEqual(forwarded.body.message.forwardedFrom, {
      sourceType: 'dm',
      messageId: original._id,
      authorId: alice.user._id,
      authorName: 'Alice',
      contextId: alice.user._id,
      contextName: 'Alice',
      createdAt: original.createdAt,
      previewText: 'from Alice',
    });

    // Carol cannot name Alice's message to Bob, nor a made-up one, nor a group message.
    for (const source of [{ sourceType: 'dm', messageId: original._id }, { sourceType: 'dm', messageId: 'a'.repeat(24) }, { sourceType: 'group', messageId: original._id }]) {
      const refused = await send(carol, bob, { content: 'x', forwardedFrom: source });
      assert.equal(refused.status, 400, JSON.stringify(source));
      assert.equal(refused.body.error, ErrorText.forwardNotFound.tr);
    }
  });
});

describe('write limits in direct messages', () => {
  let service: TestService;
  before(async () => {
    service = await startService({ VELMORA_MESSAGES_PER_MINUTE: '3', VELMORA_MESSAGE_BYTES_PER_MINUTE: '50000' });
  });
  after(() => service.close());

  test('one sender is held to a rate in count and in bytes, with Retry-After; others are not', async () => {
    const alice = await service.register('Alice');
    const bob = await service.register('Bob');
    await befriend(service, alice, bob);
    const send = (from: Account, to: Account, content: string) =>
      service.request('POST', '/api/directmessages/send', { token: from.token, body: { receiverId: to.user._id, content } });
    const statuses = [];
    for (let i = 0; i < 4; i += 1) statuses.push((await send(alice, bob, `m${i}`)).status);
    assert.deepEqual(statuses, [200, 200, 200, 429]);
    const refused = await send(alice, bob, 'm4');
    assert.equal(refused.body.error, ErrorText.tooManyMessages.tr);
    assert.match(refused.headers.get('retry-after') ?? '', /^[1-9]\d*$/);
    const stored = service.db.prepare('SELECT count(*) AS n FROM direct_messages WHERE sender_id = ?').get(alice.user._id) as { n: number };
    assert.equal(stored.n, 3);

    const big = 'x'.repeat(20_000);
    assert.deepEqual([(await send(bob, alice, big)).status, (await send(bob, alice, big)).status, (await send(bob, alice, big)).status], [200, 200, 429]);
  });
});
