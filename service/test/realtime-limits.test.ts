// What one realtime connection may send and hold, against the real service with small budgets:
// a flood of each budgeted kind is refused after its budget while others are still answered; a
// sustained flood closes the connection; a user's oldest connection beyond the cap is closed; a
// connection whose sign-in runs out, or that signs in as someone else, leaves its voice seat.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import type { Socket } from 'socket.io-client';
import { AccessTokens } from '../src/auth/access-tokens';
import { nextEvent, recordEvents, roundTrip, startService, type TestService } from './helpers';

const BUDGET = 5;
const SIGNAL_BYTES = 65_536;
const REFUSALS = 200;
const CONNECTIONS = 3;

let service: TestService;
const people: Record<string, { id: string; token: string }> = {};
let groupId = '';
const rooms: string[] = [];

const call = async (who: string, method: string, path: string, body?: unknown): Promise<any> => {
  const answer = await service.request(method, path, { token: people[who].token, body });
  assert.ok(answer.status < 300, `${method} ${path}: ${answer.status} ${JSON.stringify(answer.body)}`);
  return answer.body;
};

const open = async (who: string): Promise<Socket> => (await service.signedInSocket(people[who].token)).socket;

const emitAck = (socket: Socket, event: string, payload: unknown): Promise<any> =>
  new Promise((resolve) => socket.emit(event, payload, resolve));

/** The others are still answered: a REST request of another user and another connection's ping. */
async function othersAnswered(bystander: Socket) {
  assert.equal((await service.request('GET', '/api/user/profile', { token: people.bystander.token })).status, 200);
  await roundTrip(bystander);
}

let transfers = 0;
const offer = (to: string) => {
  transfers += 1;
  return {
    transferId: `p2p_${transfers.toString(36)}_${Date.now().toString(36)}`,
    to,
    fileName: 'rapor.pdf',
    fileSize: 70_000,
    fileType: 'application/pdf',
    totalChunks: 2,
    fileHash: 'a'.repeat(64),
  };
};

before(async () => {
  service = await startService({
    VELMORA_RT_TYPING_PER_MINUTE: String(BUDGET),
    VELMORA_RT_CALLS_PER_MINUTE: String(BUDGET),
    VELMORA_RT_OFFERS_PER_MINUTE: String(BUDGET),
    VELMORA_RT_ROOM_JOINS_PER_MINUTE: String(BUDGET),
    VELMORA_RT_SIGNAL_BYTES_PER_MINUTE: String(SIGNAL_BYTES),
    VELMORA_RT_REFUSALS_PER_MINUTE: String(REFUSALS),
    VELMORA_RT_CONNECTIONS_PER_USER: String(CONNECTIONS),
  });
  const names = ['flooder', 'typist', 'recorder', 'caller', 'offerer', 'signaller', 'merger', 'spammer'];
  for (const name of [...names, 'target', 'bystander', 'viewer', 'many', 'other', 'guest']) {
    const answer = await service.register(name);
    people[name] = { id: answer.user._id, token: answer.token };
  }
  groupId = (await call('flooder', 'POST', '/api/groups', { groupName: 'Sınır', isOpen: true })).group._id;
  for (const name of ['viewer', 'other', 'guest']) await call(name, 'POST', `/api/groups/${groupId}/join`, {});
  for (const channelName of ['Bir', 'İki']) {
    const body = await call('flooder', 'POST', `/api/groups/${groupId}/channels`, { channelName, channelType: 'voice' });
    rooms.push(body.channel._id);
  }
});

after(() => service.close());

describe('budgets per connection and kind', () => {
  const SENT = 40;
  const rows: {
    kind: string;
    /** Each row floods as a user of its own: the kinds' budgets are the user's, over all connections. */
    who: string;
    event: string;
    /** Done once on the fresh flooder connection before the flood (a call to relay in). */
    prepare?: (flooder: Socket, target: Socket) => Promise<void>;
    send: (flooder: Socket, i: number) => Promise<unknown> | void;
    /** What the target (or the group's viewer) receives of the flood. */
    delivered: string;
    allowed: number;
  }[] = [
    {
      kind: 'typing (alternating, so nothing is merged)',
      who: 'typist',
      event: 'userTyping',
      send: (s, i) => void s.emit('userTyping', { receiverId: people.target.id, isTyping: i % 2 === 0 }),
      delivered: 'userTyping',
      allowed: BUDGET,
    },
    {
      kind: 'recording',
      who: 'recorder',
      event: 'userRecording',
      send: (s, i) => void s.emit('userRecording', { receiverId: people.target.id, isRecording: i % 2 === 0 }),
      delivered: 'userRecording',
      allowed: BUDGET,
    },
    {
      kind: 'call starts',
      who: 'caller',
      event: 'initiate-call',
      send: (s) => void s.emit('initiate-call', { receiverId: people.target.id, isVideoCall: false }),
      delivered: 'incoming-call',
      allowed: BUDGET,
    },
    {
      kind: 'transfer offers',
      who: 'offerer',
      event: 'p2p:file-offer',
      send: (s) => void s.emit('p2p:file-offer', offer(people.target.id)),
      delivered: 'p2p:file-offer',
      allowed: BUDGET,
    },
    {
      kind: 'signalling bytes inside a call (30 KB offers against 64 KiB)',
      who: 'signaller',
      event: 'webrtc-offer',
      prepare: async (flooder, target) => {
        const ringing = nextEvent(target, 'incoming-call');
        flooder.emit('initiate-call', { receiverId: people.target.id, isVideoCall: false });
        await ringing;
        const accepted = nextEvent(flooder, 'call-accepted');
        target.emit('accept-call', { callerId: people.signaller.id });
        await accepted;
      },
      send: (s) => void s.emit('webrtc-offer', { to: people.target.id, offer: { type: 'offer', sdp: 'v'.repeat(30_000) } }),
      delivered: 'webrtc-offer',
      allowed: 2,
    },
    {
      kind: 'voice room joins (flips between two rooms, each one update to a viewer)',
      who: 'flooder',
      event: 'voice-channel-join',
      send: (s, i) => emitAck(s, 'voice-channel-join', { groupId, channelId: rooms[i % 2] }),
      delivered: 'voice-channel-update',
      allowed: BUDGET,
    },
  ];

  for (const row of rows) {
    test(`${row.kind}: ${row.allowed} of ${SENT} pass, one refusal is told, others are answered`, async () => {
      const flooder = await open(row.who);
      const target = await open(row.delivered === 'voice-channel-update' ? 'viewer' : 'target');
      const bystander = await open('bystander');
      await row.prepare?.(flooder, target);
      const delivered = recordEvents(target, row.delivered);
      const errors = recordEvents(flooder, 'realtime-error');
      const answers: any[] = await Promise.all(Array.from({ length: SENT }, (_, i) => row.send(flooder, i)));
      await roundTrip(flooder);
      await roundTrip(target);
      assert.equal(delivered.length, row.allowed);
      // A new connection of the same user gets no fresh budget.
      const again = await open(row.who);
      await row.send(again, SENT);
      await roundTrip(again);
      await roundTrip(target);
      assert.equal(delivered.length, row.allowed);
      assert.deepEqual(
        errors.map((e) => [e.code, e.event, typeof e.message, e.retryAfterSeconds >= 1]),
        [['RATE_LIMITED', row.event, 'string', true]],
      );
      if (row.event === 'voice-channel-join') {
        // The joins answer in their own form; the refused ones with their code and a Turkish text.
        const codes = answers.map((a) => (a.success ? 'ok' : a.code));
        assert.deepEqual(codes, [...Array(BUDGET).fill('ok'), ...Array(SENT - BUDGET).fill('RATE_LIMITED')]);
        assert.match(answers[SENT - 1].message, /çok sık/);
        assert.ok(delivered.every((u: any) => u.joined?.userId === people.flooder.id && !('users' in u)));
      }
      assert.ok(flooder.connected);
      await othersAnswered(bystander);
      for (const socket of [flooder, again, target, bystander]) socket.disconnect();
    });
  }

  test('repeats of one typing state are merged into one relay, not refused', async () => {
    const flooder = await open('merger');
    const target = await open('target');
    const delivered = recordEvents(target, 'userTyping');
    const errors = recordEvents(flooder, 'realtime-error');
    for (let i = 0; i < 3 * BUDGET; i += 1) flooder.emit('userTyping', { receiverId: people.target.id, isTyping: true });
    flooder.emit('userTyping', { receiverId: people.target.id, isTyping: false });
    await roundTrip(flooder);
    await roundTrip(target);
    assert.deepEqual(
      delivered.map((d) => d.isTyping),
      [true, false],
    );
    assert.deepEqual(errors, []);
    flooder.disconnect();
    target.disconnect();
  });

  test('a sustained flood closes the connection with its reason', async () => {
    const flooder = await open('spammer');
    const bystander = await open('bystander');
    const closed = nextEvent(flooder, 'realtime-error', (e) => e.code === 'FLOODED');
    const gone = nextEvent(flooder, 'disconnect');
    for (let i = 0; i < BUDGET + REFUSALS + 10; i += 1) {
      flooder.emit('userTyping', { receiverId: people.target.id, isTyping: i % 2 === 0 });
    }
    assert.match((await closed).message, /kapatıldı/);
    await gone;
    await othersAnswered(bystander);
    bystander.disconnect();
  });
});

describe('connections per user', () => {
  test('beyond the cap the oldest connection is told and closed; the others stay', async () => {
    const sockets: Socket[] = [];
    for (let i = 0; i < CONNECTIONS; i += 1) sockets.push(await open('many'));
    const told = nextEvent(sockets[0], 'realtime-error');
    const gone = nextEvent(sockets[0], 'disconnect');
    sockets.push(await open('many'));
    assert.equal((await told).code, 'TOO_MANY_CONNECTIONS');
    await gone;
    for (const socket of sockets.slice(1)) await roundTrip(socket);
    // Every remaining connection still receives the user's events.
    const heard = sockets.slice(1).map((socket) => nextEvent(socket, 'userTyping'));
    const sender = await open('other');
    sender.emit('userTyping', { receiverId: people.many.id, isTyping: true });
    await Promise.all(heard);
    for (const socket of [...sockets, sender]) socket.disconnect();
  });
});

describe('a session that ends leaves the voice room', () => {
  const seated = async (socket: Socket, channelId: string) => {
    const answer = await emitAck(socket, 'voice-channel-join', { groupId, channelId, force: true });
    assert.equal(answer.success, true);
  };

  test('a token that runs out takes the seat: the room hears the leave, the connection nothing more', async () => {
    const { sessionId } = (await service.application.context.accessTokens.verify(people.other.token))!;
    const shortToken = await new AccessTokens(service.settings.jwtSecret, 4).issue(people.other.id, sessionId!);
    const leaving = await open('other');
    leaving.emit('authenticate', { token: shortToken });
    await roundTrip(leaving);
    const staying = await open('viewer');
    await seated(leaving, rooms[0]);
    await seated(staying, rooms[0]);
    const left = nextEvent(staying, 'voice-channel-user-left');
    const told = nextEvent(leaving, 'voice-force-leave');
    await nextEvent(leaving, 'auth-error');
    const afterExpiry = recordEvents(leaving, 'voice-channel-user-joined');
    assert.deepEqual(await left, { groupId, channelId: rooms[0], userId: people.other.id });
    assert.deepEqual(await told, { reason: 'session-ended' });
    // The room goes on without it: a new participant is not announced to it.
    const third = await open('guest');
    await seated(third, rooms[0]);
    await roundTrip(staying);
    assert.deepEqual(afterExpiry, []);
    const sync = await emitAck(staying, 'group-voice-sync', { groupId });
    const listed = sync.channels.find((c: any) => c.channelId === rooms[0]).users.map((u: any) => u.userId);
    assert.deepEqual(listed.sort(), [people.viewer.id, people.guest.id].sort());
    for (const socket of [leaving, staying, third]) socket.disconnect();
  });

  test("signing in as another user on the same connection leaves the first user's seat and rooms", async () => {
    const switching = await open('other');
    const staying = await open('viewer');
    await seated(switching, rooms[1]);
    await seated(staying, rooms[1]);
    const left = nextEvent(staying, 'voice-channel-user-left');
    const authenticated = await emitAck(switching, 'authenticate', { token: people.target.token });
    assert.equal(authenticated.userId, people.target.id);
    assert.equal((await left).userId, people.other.id);
    // The first user's events no longer reach it: a relay inside the room and a typing signal.
    const heard = recordEvents(switching, 'voice-channel-user-joined');
    const typing = recordEvents(switching, 'userTyping');
    const third = await open('guest');
    await seated(third, rooms[1]);
    third.emit('userTyping', { receiverId: people.other.id, isTyping: true });
    await roundTrip(third);
    await roundTrip(switching);
    assert.deepEqual([heard, typing], [[], []]);
    for (const socket of [switching, staying, third]) socket.disconnect();
  });
});
