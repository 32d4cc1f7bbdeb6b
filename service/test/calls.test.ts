import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import type { Socket } from 'socket.io-client';
import { readSettings } from '../src/settings';
import { roundTrip, startService, type TestService } from './helpers';

describe('ICE servers', () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-ice-settings-'));
  after(() => fs.rmSync(dataDir, { recursive: true, force: true }));
  const settingsWith = (value: string) =>
    readSettings({ VELMORA_SERVICE_DATA: dataDir, VELMORA_ICE_SERVERS: value, VELMORA_JWT_SECRET: 'x'.repeat(32) });

  test('GET /api/turn answers the setting, empty by default, only to a signed-in user', async () => {
    const servers = [
      { urls: 'stun:127.0.0.1:3478' },
      { urls: ['turn:127.0.0.1:3478?transport=udp'], username: 'relay', credential: 'relay-secret' },
    ];
    const configured = await startService({ VELMORA_ICE_SERVERS: JSON.stringify(servers) });
    const plain = await startService();
    try {
      for (const [service, expected] of [
        [configured, servers],
        [plain, []],
      ] as const) {
        const { token } = await service.register();
        assert.equal((await service.request('GET', '/api/turn')).status, 401);
        const answer = await service.request('GET', '/api/turn', { token });
        assert.equal(answer.status, 200);
        assert.deepEqual(answer.body, { iceServers: expected });
      }
    } finally {
      await configured.close();
      await plain.close();
    }
  });

  const refused: [string, string][] = [
    ['not JSON', '[{urls:'],
    ['an object', '{"urls":"stun:a"}'],
    ['an entry without urls', '[{"username":"u"}]'],
    ['an empty urls list', '[{"urls":[]}]'],
    ['a numeric credential', '[{"urls":"turn:a","credential":5}]'],
    ['an unknown member', '[{"urls":"stun:a","password":"p"}]'],
  ];
  for (const [name, value] of refused) {
    test(`a setting with ${name} stops the start`, () => {
      assert.throws(() => settingsWith(value), /VELMORA_ICE_SERVERS must be/);
    });
  }

  test('blank is the empty list', () => {
    assert.deepEqual(settingsWith('  ').iceServers, []);
  });
});

const CALL_EVENTS = new Set([
  'incoming-call',
  'call-accepted',
  'call-rejected',
  'call-timeout',
  'call-ended',
  'call-answered-elsewhere',
  'call-ping-update',
  'webrtc-offer',
  'remote-control-request',
]);

interface Connection {
  name: string;
  socket: Socket;
  /** Call events received, as [event, payload]. */
  seen: [string, any][];
}

interface Party {
  id: string;
  name: string;
  token: string;
}

/** Three users: the caller on two connections, the callee on two, and a stranger on one. */
async function cast(service: TestService) {
  const register = async (name: string): Promise<Party> => {
    const account = await service.register(name);
    return { id: account.user._id, name, token: account.token };
  };
  const caller = await register('Ayla');
  const callee = await register('Bora');
  const stranger = await register('Cem');
  const connect = async (name: string, party: Party): Promise<Connection> => {
    const { socket } = await service.signedInSocket(party.token);
    const seen: [string, any][] = [];
    socket.onAny((event: string, payload: unknown) => {
      if (CALL_EVENTS.has(event)) seen.push([event, payload]);
    });
    return { name, socket, seen };
  };
  const a1 = await connect('a1', caller);
  const a2 = await connect('a2', caller);
  const b1 = await connect('b1', callee);
  const b2 = await connect('b2', callee);
  const c = await connect('c', stranger);
  return { caller, callee, stranger, a1, a2, b1, b2, c, all: [a1, a2, b1, b2, c] };
}

/** Every event sent before now has reached every connection (each answers a ping after it). */
async function settle(connections: Connection[]) {
  for (const connection of connections) {
    if (connection.socket.connected) await roundTrip(connection.socket);
  }
}

/** What each connection received since the last call, then forgets it. */
function received(connections: Connection[]): Record<string, [string, any][]> {
  const out: Record<string, [string, any][]> = {};
  for (const connection of connections) out[connection.name] = connection.seen.splice(0);
  return out;
}

type Cast = Awaited<ReturnType<typeof cast>>;

describe('call signalling', () => {
  let service: TestService;
  before(async () => {
    service = await startService();
  });
  after(() => service.close());

  const ring = (t: Cast, isVideoCall = true) =>
    void t.a1.socket.emit('initiate-call', {
      receiverId: t.callee.id,
      callerId: t.stranger.id,
      callerName: 'Forged name',
      callerImage: 'uploads/forged.png',
      isVideoCall,
    });
  const accept = (t: Cast, on: Connection) =>
    void on.socket.emit('accept-call', { callerId: t.caller.id, recipientName: 'Forged' });

  // Each row: what happens, then who receives what (connections not named receive nothing).
  const rows: {
    name: string;
    act: (t: Cast) => Promise<void> | void;
    expect: (t: Cast) => Record<string, [string, any][]>;
  }[] = [
    {
      name: 'initiate: every callee connection rings, with the caller as stored',
      act: (t) => ring(t),
      expect: (t) => {
        const incoming: [string, any] = [
          'incoming-call',
          { callerId: t.caller.id, callerName: 'Ayla', isVideoCall: true },
        ];
        return { b1: [incoming], b2: [incoming] };
      },
    },
    {
      name: 'accept on the second connection: the calling connection alone hears it, the callee connections stop ringing',
      act: async (t) => {
        ring(t);
        await settle(t.all);
        received(t.all);
        accept(t, t.b2);
      },
      expect: (t) => {
        const elsewhere: [string, any] = [
          'call-answered-elsewhere',
          { callerId: t.caller.id, acceptedSocketId: t.b2.socket.id },
        ];
        return {
          a1: [['call-accepted', { recipientId: t.callee.id, recipientName: 'Bora' }]],
          b1: [elsewhere],
          b2: [elsewhere],
        };
      },
    },
    {
      name: 'reject: the caller is told, the other callee connection stops ringing',
      act: async (t) => {
        ring(t);
        await settle(t.all);
        received(t.all);
        t.b1.socket.emit('reject-call', { callerId: t.caller.id });
      },
      expect: (t) => {
        const elsewhere: [string, any] = [
          'call-answered-elsewhere',
          { callerId: t.caller.id, acceptedSocketId: t.b1.socket.id },
        ];
        return { a1: [['call-rejected', { peerId: t.callee.id }]], b1: [elsewhere], b2: [elsewhere] };
      },
    },
    {
      name: 'cancel while ringing: the callee gets "call-timeout", which closes its incoming view',
      act: async (t) => {
        ring(t);
        await settle(t.all);
        received(t.all);
        t.a1.socket.emit('end-call', { targetUserId: t.callee.id });
      },
      expect: (t) => {
        const over: [string, any] = ['call-timeout', { peerId: t.caller.id }];
        return { b1: [over], b2: [over] };
      },
    },
    {
      name: 'the caller drops while ringing: the callee stops ringing',
      act: async (t) => {
        ring(t);
        await settle(t.all);
        received(t.all);
        t.a1.socket.disconnect();
      },
      expect: (t) => {
        const over: [string, any] = ['call-timeout', { peerId: t.caller.id }];
        return { b1: [over], b2: [over] };
      },
    },
    {
      name: 'end in an accepted call: the other party hears "call-ended"; a second end changes nothing',
      act: async (t) => {
        ring(t);
        await settle(t.all);
        accept(t, t.b1);
        await settle(t.all);
        received(t.all);
        t.b1.socket.emit('end-call', { targetUserId: t.caller.id });
        await settle(t.all);
        t.b1.socket.emit('end-call', { targetUserId: t.caller.id });
      },
      expect: (t) => {
        const ended: [string, any] = ['call-ended', { peerId: t.callee.id }];
        return { a1: [ended], a2: [ended] };
      },
    },
    {
      name: 'accepting a call that no longer rings: "call-ended" to that connection only',
      act: async (t) => {
        ring(t);
        await settle(t.all);
        accept(t, t.b1);
        await settle(t.all);
        received(t.all);
        accept(t, t.b2);
      },
      expect: (t) => ({ b2: [['call-ended', { peerId: t.caller.id }]] }),
    },
    {
      name: 'the callee cannot cancel a ringing call with "end-call", nor can a stranger end it',
      act: async (t) => {
        ring(t);
        await settle(t.all);
        received(t.all);
        t.b1.socket.emit('end-call', { targetUserId: t.caller.id });
        t.c.socket.emit('end-call', { targetUserId: t.caller.id });
        t.c.socket.emit('accept-call', { callerId: t.caller.id });
        t.c.socket.emit('reject-call', { callerId: t.caller.id });
      },
      expect: (t) => ({ c: [['call-ended', { peerId: t.caller.id }]] }),
    },
  ];

  for (const row of rows) {
    test(row.name, async () => {
      const t = await cast(service);
      await row.act(t);
      await settle(t.all);
      const expected = { a1: [], a2: [], b1: [], b2: [], c: [], ...row.expect(t) };
      assert.deepEqual(received(t.all), expected);
      for (const connection of t.all) connection.socket.disconnect();
    });
  }

  test('in-call events travel only between the parties of an accepted call, from the real sender', async () => {
    const t = await cast(service);
    const offer = (from: Connection, to: string) =>
      from.socket.emit('webrtc-offer', {
        offer: { type: 'offer', sdp: 'v=0' },
        to,
        from: t.stranger.id,
      });
    // Ringing is not a call yet.
    ring(t);
    await settle(t.all);
    offer(t.a1, t.callee.id);
    await settle(t.all);
    accept(t, t.b1);
    await settle(t.all);
    received(t.all);

    offer(t.a2, t.callee.id);
    t.b1.socket.emit('call-ping-update', { to: t.caller.id, pingMs: 12 });
    // A third user cannot reach into the call, whoever it names.
    offer(t.c, t.callee.id);
    t.c.socket.emit('remote-control-request', { to: t.caller.id, from: t.callee.id });
    // Malformed payloads are dropped.
    t.a1.socket.emit('webrtc-offer', { offer: { type: 'rollback', sdp: 1 }, to: t.callee.id });
    t.a1.socket.emit('remote-control-request', { to: 'not-an-id' });
    await settle(t.all);
    const relayedOffer: [string, any] = [
      'webrtc-offer',
      { to: t.callee.id, offer: { type: 'offer', sdp: 'v=0' }, from: t.caller.id },
    ];
    const ping: [string, any] = ['call-ping-update', { to: t.caller.id, pingMs: 12, from: t.callee.id }];
    assert.deepEqual(received(t.all), { a1: [ping], a2: [ping], b1: [relayedOffer], b2: [relayedOffer], c: [] });

    // A dropped connection ends no accepted call: the other connection goes on relaying.
    t.a1.socket.disconnect();
    await settle(t.all);
    t.b2.socket.emit('remote-control-request', { to: t.caller.id });
    await settle(t.all);
    assert.deepEqual(received(t.all).a2, [['remote-control-request', { to: t.caller.id, from: t.callee.id }]]);
    for (const connection of t.all) connection.socket.disconnect();
  });

  test('a blocked pair rings on the caller side only', async () => {
    const t = await cast(service);
    await service.request('POST', '/api/friends/block', { token: t.callee.token, body: { userId: t.caller.id } });
    ring(t);
    await settle(t.all);
    assert.deepEqual(received(t.all), { a1: [], a2: [], b1: [], b2: [], c: [] });
    for (const connection of t.all) connection.socket.disconnect();
  });
});

describe('ring time', () => {
  let service: TestService;
  before(async () => {
    service = await startService({ VELMORA_CALL_RING_SECONDS: '1' });
  });
  after(() => service.close());

  test('an unanswered call times out on both sides; the calling connection alone on the caller side', async () => {
    const t = await cast(service);
    const timedOut = new Promise<void>((resolve) => t.b2.socket.once('call-timeout', () => resolve()));
    t.a1.socket.emit('initiate-call', { receiverId: t.callee.id, isVideoCall: false });
    await timedOut;
    await settle(t.all);
    const got = received(t.all);
    assert.deepEqual(got.a1, [['call-timeout', { peerId: t.callee.id }]]);
    assert.deepEqual(got.a2, []);
    for (const name of ['b1', 'b2']) {
      assert.deepEqual(
        got[name].map(([event]) => event),
        ['incoming-call', 'call-timeout'],
      );
    }
    // Too late to accept.
    t.b1.socket.emit('accept-call', { callerId: t.caller.id });
    await settle(t.all);
    assert.deepEqual(received(t.all).b1, [['call-ended', { peerId: t.caller.id }]]);
    for (const connection of t.all) connection.socket.disconnect();
  });
});
