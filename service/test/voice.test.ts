// Group voice rooms against the real service: one group (creator, a moderator above a member, a
// member denied connecting by an override, a member without the private room, a stranger, and the
// member on a second connection), a table of who may do what with who hears what, and the relay
// rules of the mesh and control events.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import type { Socket } from 'socket.io-client';
import { roundTrip, startService, type Answer, type TestService } from './helpers';

let service: TestService;
const people: Record<string, { id: string; token: string }> = {};
const ids: Record<string, string> = {};
let groupId = '';

interface Connection {
  name: string;
  user: string;
  socket: Socket;
  /** Voice events but the room counts, as [event, payload]. */
  seen: [string, any][];
  /** "voice-channel-update" payloads. */
  updates: any[];
}
const connections: Record<string, Connection> = {};
const all = () => Object.values(connections);

const call = async (who: string, method: string, path: string, body?: unknown): Promise<any> => {
  const answer: Answer = await service.request(method, path.replace(':group', groupId), {
    token: people[who].token,
    body,
  });
  assert.ok(answer.status < 300, `${method} ${path}: ${answer.status} ${JSON.stringify(answer.body)}`);
  return answer.body;
};

/** Every event sent before now has reached every connection. */
async function settle() {
  for (const connection of all()) if (connection.socket.connected) await roundTrip(connection.socket);
}

/** What each connection received since the last call (join times replaced), then forgets it. */
function received(): Record<string, [string, any][]> {
  const out: Record<string, [string, any][]> = {};
  for (const connection of all()) {
    const events = connection.seen.splice(0);
    connection.updates.splice(0);
    if (events.length) out[connection.name] = JSON.parse(JSON.stringify(events, (k, v) => (k === 'joinedAt' ? 'T' : v)));
  }
  return out;
}

function emitAck(connection: Connection, event: string, payload: unknown): Promise<any> {
  return new Promise((resolve) => connection.socket.emit(event, payload, resolve));
}

const join = (who: string, room = 'sohbet', force = false) =>
  emitAck(connections[who], 'voice-channel-join', { groupId, channelId: ids[room], force, userId: people.stranger.id });

const user = (name: string) => ({ userId: people[name].id, name, profileImage: null, joinedAt: 'T' });

before(async () => {
  service = await startService();
  for (const name of ['creator', 'moderator', 'member', 'listener', 'outsider', 'stranger']) {
    const answer = await service.register(name);
    people[name] = { id: answer.user._id, token: answer.token };
  }
  groupId = (await call('creator', 'POST', '/api/groups', { groupName: 'Oda', isOpen: true })).group._id;
  for (const name of ['moderator', 'member', 'listener', 'outsider']) await call(name, 'POST', '/api/groups/:group/join', {});
  const role = async (roleName: string, permissions: object, holder: string) => {
    const id = (await call('creator', 'POST', '/api/groups/:group/roles', { roleName })).role._id;
    await call('creator', 'PATCH', `/api/groups/:group/roles/${id}`, { permissions });
    await call('creator', 'POST', '/api/groups/:group/roles/assign', { targetUserId: people[holder].id, roleId: id });
    return id;
  };
  ids.mod = await role('Moderatör', { kickMembers: true }, 'moderator');
  ids.listen = await role('Dinleyici', {}, 'listener');
  ids.far = await role('Uzak', {}, 'outsider');
  const channel = async (channelName: string) =>
    (await call('creator', 'POST', '/api/groups/:group/channels', { channelName, channelType: 'voice' })).channel._id;
  ids.sohbet = await channel('Sohbet');
  ids.oyun = await channel('Oyun');
  ids.ozel = await channel('Özel');
  for (const room of ['sohbet', 'oyun']) {
    await call('creator', 'PATCH', `/api/groups/:group/channels/${ids[room]}/permissions`, {
      permissions: [{ roleId: ids.listen, canConnect: false }],
    });
  }
  await call('creator', 'PATCH', `/api/groups/:group/channels/${ids.ozel}/permissions`, {
    permissions: [{ roleId: ids.far, canView: false }],
  });

  // A second group whose default role lacks voice: its members other than the creator may not connect.
  const quiet = (await call('creator', 'POST', '/api/groups', { groupName: 'Sessiz', isOpen: true })).group;
  ids.quietGroup = quiet._id;
  await call('outsider', 'POST', `/api/groups/${ids.quietGroup}/join`, {});
  await call('creator', 'PATCH', `/api/groups/${ids.quietGroup}/roles/${quiet.roles[0]._id}`, {
    permissions: { sendMessages: true, useVoice: false },
  });
  ids.quiet = (
    await call('creator', 'POST', `/api/groups/${ids.quietGroup}/channels`, { channelName: 'Sessiz', channelType: 'voice' })
  ).channel._id;

  const connect = async (name: string, who: string) => {
    const { socket } = await service.signedInSocket(people[who].token);
    const connection: Connection = { name, user: who, socket, seen: [], updates: [] };
    socket.onAny((event: string, payload: unknown) => {
      if (event === 'voice-channel-update') connection.updates.push(payload);
      else if (event.startsWith('voice-')) connection.seen.push([event, payload]);
    });
    connections[name] = connection;
  };
  for (const name of ['creator', 'moderator', 'member', 'listener', 'outsider', 'stranger']) await connect(name, name);
  await connect('member2', 'member');
});

after(() => service.close());

/** Everyone out of every room, nothing pending. */
async function reset() {
  for (const connection of all())
    for (const room of ['sohbet', 'oyun', 'ozel'])
      connection.socket.emit('voice-channel-leave', { groupId, channelId: ids[room] });
  for (const connection of all())
    connection.socket.emit('voice-channel-leave', { groupId: ids.quietGroup, channelId: ids.quiet });
  await settle();
  received();
}

describe('voice room membership', () => {
  const rows: {
    name: string;
    act: () => Promise<unknown>;
    ack?: unknown;
    expect: () => Record<string, [string, any][]>;
  }[] = [
    {
      name: 'a member joins an empty room: the list with itself, name from the profile',
      act: () => join('member'),
      ack: { success: true },
      expect: () => ({
        member: [['voice-channel-users', { groupId, channelId: ids.sohbet, users: [user('member')] }]],
      }),
    },
    {
      name: 'a second joiner gets the list with the muted participant marked; the room hears it',
      act: async () => {
        await join('member');
        connections.member.socket.emit('voice-mute-self', { groupId, channelId: ids.sohbet, isMuted: true });
        await settle();
        received();
        return join('creator');
      },
      ack: { success: true },
      expect: () => ({
        creator: [
          ['voice-channel-users', { groupId, channelId: ids.sohbet, users: [user('member'), user('creator')] }],
          ['voice-user-mute', { groupId, channelId: ids.sohbet, userId: people.member.id, isMuted: true }],
        ],
        member: [['voice-channel-user-joined', { groupId, channelId: ids.sohbet, ...user('creator') }]],
      }),
    },
    {
      name: 'a repeated join from the same connection changes nothing',
      act: async () => {
        await join('member');
        await settle();
        received();
        return join('member');
      },
      ack: { success: true },
      expect: () => ({}),
    },
    {
      name: 'the same user on another connection is refused, then told by event',
      act: async () => {
        await join('member');
        await settle();
        received();
        return join('member2');
      },
      ack: { success: false, code: 'SAME_ACCOUNT_ACTIVE', message: 'Bu hesap başka bir cihazdan bir ses odasına bağlı.' },
      expect: () => ({
        member2: [
          [
            'voice-channel-join-denied',
            {
              groupId,
              channelId: ids.sohbet,
              code: 'SAME_ACCOUNT_ACTIVE',
              message: 'Bu hesap başka bir cihazdan bir ses odasına bağlı.',
            },
          ],
        ],
      }),
    },
    {
      name: 'with force the other connection is replaced and told why',
      act: async () => {
        await join('member');
        await join('creator');
        await settle();
        received();
        return join('member2', 'sohbet', true);
      },
      ack: { success: true },
      expect: () => ({
        member: [['voice-force-leave', { reason: 'same-account-replaced' }]],
        member2: [
          ['voice-channel-users', { groupId, channelId: ids.sohbet, users: [user('creator'), user('member')] }],
        ],
        creator: [
          ['voice-channel-user-left', { groupId, channelId: ids.sohbet, userId: people.member.id }],
          ['voice-channel-user-joined', { groupId, channelId: ids.sohbet, ...user('member') }],
        ],
      }),
    },
    {
      name: 'a member denied connecting by an override is refused',
      act: () => join('listener'),
      ack: { success: false, code: 'NO_ACCESS', message: 'Bu ses kanalına bağlanma iznin yok.' },
      expect: () => ({
        listener: [
          [
            'voice-channel-join-denied',
            { groupId, channelId: ids.sohbet, code: 'NO_ACCESS', message: 'Bu ses kanalına bağlanma iznin yok.' },
          ],
        ],
      }),
    },
    {
      name: 'a member without voice in the group is refused; the creator is not',
      act: async () => {
        const room = { groupId: ids.quietGroup, channelId: ids.quiet };
        assert.deepEqual(await emitAck(connections.creator, 'voice-channel-join', room), { success: true });
        await settle();
        received();
        return emitAck(connections.outsider, 'voice-channel-join', room);
      },
      ack: { success: false, code: 'NO_ACCESS', message: 'Bu ses kanalına bağlanma iznin yok.' },
      expect: () => ({
        outsider: [
          [
            'voice-channel-join-denied',
            {
              groupId: ids.quietGroup,
              channelId: ids.quiet,
              code: 'NO_ACCESS',
              message: 'Bu ses kanalına bağlanma iznin yok.',
            },
          ],
        ],
      }),
    },
    {
      name: 'a stranger is refused',
      act: () => join('stranger'),
      ack: { success: false, code: 'NO_ACCESS', message: 'Bu ses kanalına bağlanma iznin yok.' },
      expect: () => ({
        stranger: [
          [
            'voice-channel-join-denied',
            { groupId, channelId: ids.sohbet, code: 'NO_ACCESS', message: 'Bu ses kanalına bağlanma iznin yok.' },
          ],
        ],
      }),
    },
    {
      name: 'a text channel is no room',
      act: async () => {
        const group = await call('creator', 'GET', '/api/groups/:group');
        ids.text = group.group.channels.find((c: any) => c.channelType === 'text')._id;
        return join('member', 'text');
      },
      ack: { success: false, code: 'NOT_FOUND', message: 'Ses kanalı bulunamadı.' },
      expect: () => ({
        member: [
          [
            'voice-channel-join-denied',
            { groupId, channelId: ids.text, code: 'NOT_FOUND', message: 'Ses kanalı bulunamadı.' },
          ],
        ],
      }),
    },
    {
      name: 'the moderator moves a member below it into another room',
      act: async () => {
        await join('member');
        await join('creator');
        await settle();
        received();
        connections.moderator.socket.emit('voice-move-user', {
          groupId,
          targetUserId: people.member.id,
          toChannelId: ids.oyun,
        });
      },
      expect: () => ({
        member: [['voice-channel-force-join', { groupId, channelId: ids.oyun }]],
        creator: [['voice-channel-user-left', { groupId, channelId: ids.sohbet, userId: people.member.id }]],
      }),
    },
    {
      name: 'a move of the creator, or by a member without the flags, changes nothing',
      act: async () => {
        await join('member');
        await join('creator');
        await settle();
        received();
        connections.moderator.socket.emit('voice-move-user', {
          groupId,
          targetUserId: people.creator.id,
          toChannelId: ids.oyun,
        });
        connections.member.socket.emit('voice-force-disconnect', { groupId, targetUserId: people.creator.id });
        connections.outsider.socket.emit('voice-force-disconnect', { groupId, targetUserId: people.member.id });
      },
      expect: () => ({}),
    },
    {
      name: 'a move only into a room the target may join',
      act: async () => {
        await join('member');
        await settle();
        received();
        connections.moderator.socket.emit('voice-move-user', {
          groupId,
          targetUserId: people.member.id,
          toChannelId: ids.text,
        });
      },
      expect: () => ({}),
    },
    {
      name: 'the moderator disconnects a member: the room hears it leave, the member why',
      act: async () => {
        await join('member');
        await join('creator');
        await settle();
        received();
        connections.moderator.socket.emit('voice-force-disconnect', { groupId, targetUserId: people.member.id });
      },
      expect: () => ({
        member: [['voice-force-leave', { reason: 'disconnected' }]],
        creator: [['voice-channel-user-left', { groupId, channelId: ids.sohbet, userId: people.member.id }]],
      }),
    },
    {
      name: 'a leave naming another room changes nothing; the right one is heard by the room',
      act: async () => {
        await join('member');
        await join('creator');
        await settle();
        received();
        connections.member.socket.emit('voice-channel-leave', { groupId, channelId: ids.oyun });
        connections.member.socket.emit('voice-channel-leave', { groupId, channelId: ids.sohbet });
      },
      expect: () => ({
        creator: [['voice-channel-user-left', { groupId, channelId: ids.sohbet, userId: people.member.id }]],
      }),
    },
  ];

  for (const row of rows) {
    test(row.name, async () => {
      await reset();
      const ack = await row.act();
      if ('ack' in row) assert.deepEqual(ack, row.ack);
      await settle();
      assert.deepEqual(received(), row.expect());
    });
  }

  test('sync lists the rooms the user may view, with their participants; refused to a stranger', async () => {
    await reset();
    await join('member');
    const sync = (who: string) => emitAck(connections[who], 'group-voice-sync', { groupId, userId: people.creator.id });
    const creator = await sync('creator');
    assert.equal(creator.success, true);
    const byChannel = Object.fromEntries(creator.channels.map((c: any) => [c.channelId, c]));
    assert.deepEqual(Object.keys(byChannel).sort(), [ids.sohbet, ids.oyun, ids.ozel].sort());
    assert.equal(byChannel[ids.sohbet].userCount, 1);
    assert.equal(byChannel[ids.sohbet].users[0].userId, people.member.id);
    const outsider = await sync('outsider');
    assert.deepEqual(outsider.channels.map((c: any) => c.channelId).sort(), [ids.sohbet, ids.oyun].sort());
    assert.deepEqual(await sync('stranger'), { success: false, message: 'Bu grubun ses kanallarını göremezsin.' });
  });

});

describe('relay inside a room', () => {
  const sdp = { type: 'offer', sdp: 'v=0' };
  const candidate = { candidate: 'candidate:1 1 udp 1 127.0.0.1 9 typ host', sdpMid: '0', sdpMLineIndex: 0 };
  const room = () => ({ groupId, channelId: ids.sohbet });
  const forged = () => ({ fromUserId: people.stranger.id, from: people.stranger.id });

  // Creator and member (first connection) in one room, the moderator in another, the outsider in none.
  const rows: { name: string; send: () => void; expect: () => Record<string, [string, any][]> }[] = [
    {
      name: 'an offer reaches the target’s room connection alone, sender and room set by the service',
      send: () =>
        connections.creator.socket.emit('voice-webrtc-offer', {
          ...forged(),
          ...room(),
          targetUserId: people.member.id,
          sdp,
        }),
      expect: () => ({
        member: [['voice-webrtc-offer', { targetUserId: people.member.id, sdp, ...room(), fromUserId: people.creator.id }]],
      }),
    },
    {
      name: 'answers and candidates carry no room and get the sender’s',
      send: () => {
        connections.member.socket.emit('voice-webrtc-answer', { ...forged(), targetUserId: people.creator.id, sdp });
        connections.member.socket.emit('voice-ice-candidate', { ...forged(), targetUserId: people.creator.id, candidate });
      },
      expect: () => ({
        creator: [
          ['voice-webrtc-answer', { targetUserId: people.creator.id, sdp, fromUserId: people.member.id, ...room() }],
          ['voice-ice-candidate', { targetUserId: people.creator.id, candidate, fromUserId: people.member.id, ...room() }],
        ],
      }),
    },
    {
      name: 'control events go to the target with `from` set; an input event too',
      send: () =>
        connections.member.socket.emit('voice-remote-control-event', {
          ...forged(),
          ...room(),
          toUserId: people.creator.id,
          event: { type: 'mouse-move', x: 0.5, y: 0.25 },
        }),
      expect: () => ({
        creator: [
          [
            'voice-remote-control-event',
            { ...room(), toUserId: people.creator.id, event: { type: 'mouse-move', x: 0.5, y: 0.25 }, from: people.member.id },
          ],
        ],
      }),
    },
    {
      name: 'share and drawing events reach the rest of the sender’s room',
      send: () =>
        connections.creator.socket.emit('voice-screen-annotate-stroke', {
          ...forged(),
          ...room(),
          screenSharerId: people.creator.id,
          x0: 0,
          y0: 0,
          x1: 1,
          y1: 1,
        }),
      expect: () => ({
        member: [
          [
            'voice-screen-annotate-stroke',
            { ...room(), screenSharerId: people.creator.id, x0: 0, y0: 0, x1: 1, y1: 1, from: people.creator.id },
          ],
        ],
      }),
    },
    {
      name: 'dropped: from outside any room, across rooms, naming another room, to oneself, malformed',
      send: () => {
        connections.outsider.socket.emit('voice-webrtc-offer', { ...room(), targetUserId: people.member.id, sdp });
        connections.outsider.socket.emit('voice-ice-candidate', { targetUserId: people.member.id, candidate });
        connections.member2.socket.emit('voice-ice-candidate', { targetUserId: people.creator.id, candidate });
        connections.moderator.socket.emit('voice-webrtc-offer', {
          groupId,
          channelId: ids.oyun,
          targetUserId: people.creator.id,
          sdp,
        });
        connections.moderator.socket.emit('voice-screen-share-status', { groupId, channelId: ids.oyun, isSharing: true, from: 'x' });
        connections.creator.socket.emit('voice-webrtc-offer', { groupId, channelId: ids.oyun, targetUserId: people.member.id, sdp });
        connections.creator.socket.emit('voice-webrtc-answer', { targetUserId: people.creator.id, sdp });
        connections.creator.socket.emit('voice-webrtc-offer', { ...room(), targetUserId: people.member.id, sdp: 'v=0' });
        connections.creator.socket.emit('voice-remote-control-request', { toUserId: people.member.id });
      },
      expect: () => ({}),
    },
  ];

  before(async () => {
    await reset();
    await join('creator');
    await join('member');
    await join('moderator', 'oyun');
  });

  for (const row of rows) {
    test(row.name, async () => {
      await settle();
      received();
      row.send();
      await settle();
      assert.deepEqual(received(), row.expect());
    });
  }
});

describe('losing the room', () => {
  test('an override taking away connecting, then deleting the channel, removes its participants', async () => {
    await reset();
    await join('creator');
    await join('outsider');
    await join('moderator', 'oyun');
    await settle();
    received();
    await call('creator', 'PATCH', `/api/groups/:group/channels/${ids.sohbet}/permissions`, {
      permissions: [
        { roleId: ids.listen, canConnect: false },
        { roleId: ids.far, canConnect: false },
      ],
    });
    await call('creator', 'DELETE', `/api/groups/:group/channels/${ids.oyun}`);
    await settle();
    assert.deepEqual(received(), {
      outsider: [['voice-force-leave', { reason: 'access-lost' }]],
      creator: [['voice-channel-user-left', { groupId, channelId: ids.sohbet, userId: people.outsider.id }]],
      moderator: [['voice-force-leave', { reason: 'channel-deleted' }]],
    });
  });
});

describe('a dropped connection', () => {
  test('leaves at once: counts go to the members who may view the room, also when a connection drops', async () => {
    await reset();
    await join('member', 'ozel');
    await settle();
    const counted = (name: string) => connections[name].updates.map((u) => [u.channelId, u.userCount]);
    assert.deepEqual(counted('creator'), [[ids.ozel, 1]]);
    assert.deepEqual(counted('outsider'), []);
    assert.deepEqual(counted('stranger'), []);
    received();
    connections.member.socket.disconnect();
    await settle();
    assert.deepEqual(counted('creator'), [[ids.ozel, 0]]);
  });
});
