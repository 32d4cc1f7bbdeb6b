// Transfer signalling against the real service: who may offer to whom, which events pass between
// the parties of a transfer, and what a third user, a forged sender, an unknown transfer or a
// non-member of a group achieves (nothing).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import type { Socket } from 'socket.io-client';
import { roundTrip, startService, type TestService } from './helpers';

interface Person {
  name: string;
  id: string;
  token: string;
  socket: Socket;
  /** "p2p:" events received, as [event, payload]. */
  seen: [string, any][];
}

let service: TestService;
const people: Record<string, Person> = {};
let groupId = '';
let channelId = '';
let otherChannelId = '';
/** Channels of the group not every member may view: [who may view besides ayla, channel id]. */
const hidden: Record<string, string> = {};
let counter = 0;

const HASH = 'a'.repeat(64);

/** A fresh transfer id of the engine's form. */
const newId = () => `p2p_${(Date.now() + counter++).toString(36)}_${Math.random().toString(36).slice(2, 8).padEnd(6, '0')}`;

const facts = { fileName: 'Şubat raporu (güncel).pdf', fileSize: 70_000, fileType: 'application/pdf', totalChunks: 2, fileHash: HASH };

const emit = (who: string, event: string, payload: object) => void people[who].socket.emit(event, payload);

/** Every event sent before now has been handled and delivered, then what each received (forgotten). */
async function received(): Promise<Record<string, [string, any][]>> {
  for (const person of Object.values(people)) await roundTrip(person.socket);
  for (const person of Object.values(people)) await roundTrip(person.socket);
  const out: Record<string, [string, any][]> = {};
  for (const person of Object.values(people)) {
    const seen = person.seen.splice(0);
    if (seen.length > 0) out[person.name] = seen;
  }
  return out;
}

const call = (who: string, method: string, path: string, body?: unknown) =>
  service.request(method, path, { token: people[who].token, body });

async function expectStatus(pending: ReturnType<typeof call>, status = 200): Promise<void> {
  const answer = await pending;
  assert.equal(answer.status, status, JSON.stringify(answer.body));
}

before(async () => {
  service = await startService();
  // ayla sends; bora receives; cem is a third user; dilek blocked ayla; ece is a group member;
  // fatih is online but in no group of theirs.
  for (const name of ['ayla', 'bora', 'cem', 'dilek', 'ece', 'fatih']) {
    const account = await service.register(name);
    const { socket } = await service.signedInSocket(account.token);
    const seen: [string, any][] = [];
    socket.onAny((event: string, payload: unknown) => {
      if (event.startsWith('p2p:')) seen.push([event, payload]);
    });
    people[name] = { name, id: account.user._id, token: account.token, socket, seen };
  }
  assert.equal((await call('dilek', 'POST', '/api/friends/block', { userId: people.ayla.id })).status, 200);
  const created = await call('ayla', 'POST', '/api/groups', { groupName: 'Ekip', groupDescription: 'Dosyalar', isOpen: true });
  assert.equal(created.status, 201, JSON.stringify(created.body));
  groupId = created.body.group._id;
  channelId = created.body.group.channels[0]._id;
  for (const name of ['bora', 'ece']) {
    assert.equal((await call(name, 'POST', `/api/groups/${groupId}/join`, {})).status, 200);
  }
  // "özel" is hidden from everyone but a role Bora has (a channel override); "arşiv" sits in a
  // category hidden from everyone but Ece (a member override).
  const everyone = created.body.group.roles.find((role: any) => role.isDefault)._id;
  const role = await call('ayla', 'POST', `/api/groups/${groupId}/roles`, { roleName: 'İç' });
  assert.equal(role.status, 201, JSON.stringify(role.body));
  const inner = role.body.role._id;
  await expectStatus(call('ayla', 'POST', `/api/groups/${groupId}/roles/assign`, { targetUserId: people.bora.id, roleId: inner }));
  const newChannel = async (channelName: string, categoryId?: string) => {
    const made = await call('ayla', 'POST', `/api/groups/${groupId}/channels`, { channelName, channelType: 'text', categoryId });
    assert.equal(made.status, 201, JSON.stringify(made.body));
    return made.body.channel._id as string;
  };
  hidden.bora = await newChannel('özel');
  await expectStatus(
    call('ayla', 'PATCH', `/api/groups/${groupId}/channels/${hidden.bora}/permissions`, {
      permissions: [
        { roleId: everyone, canView: false },
        { roleId: inner, canView: true },
      ],
    }),
  );
  const category = await call('ayla', 'POST', `/api/groups/${groupId}/categories`, { categoryName: 'Gizli' });
  assert.equal(category.status, 201, JSON.stringify(category.body));
  const categoryId = category.body.category._id;
  await expectStatus(
    call('ayla', 'PATCH', `/api/groups/${groupId}/categories`, {
      categoryId,
      permissions: [{ roleId: everyone, canView: false }],
      memberOverrides: [{ userId: people.ece.id, canView: true }],
    }),
  );
  hidden.ece = await newChannel('arşiv', categoryId);
  const other = await call('fatih', 'POST', '/api/groups', { groupName: 'Başka', groupDescription: 'x', isOpen: true });
  otherChannelId = other.body.group.channels[0]._id;
  await received();
});

after(async () => {
  for (const person of Object.values(people)) person.socket.disconnect();
  await service.close();
});

/** Ayla offers a file to Bora; the offer is delivered and the transfer known. */
async function directTransfer(): Promise<string> {
  const transferId = newId();
  emit('ayla', 'p2p:file-offer', { transferId, to: people.bora.id, from: people.ayla.id, ...facts });
  const got = await received();
  assert.equal(got.bora?.[0]?.[0], 'p2p:file-offer');
  return transferId;
}

/** Ayla offers a file in the group's channel; Bora and Ece are offered it. */
async function groupTransfer(): Promise<string> {
  const transferId = newId();
  emit('ayla', 'p2p:group-peers-request', { transferId, groupId, channelId, from: people.ayla.id, ...facts });
  const got = await received();
  assert.deepEqual(Object.keys(got).sort(), ['ayla', 'bora', 'ece']);
  return transferId;
}

describe('one-to-one offers', () => {
  test('the offer reaches the receiver with the true sender and without group claims', async () => {
    const transferId = newId();
    emit('ayla', 'p2p:file-offer', {
      transferId,
      to: people.bora.id,
      ...facts,
      isGroupTransfer: true,
      groupId,
    });
    assert.deepEqual(await received(), {
      bora: [['p2p:file-offer', { transferId, to: people.bora.id, from: people.ayla.id, ...facts }]],
    });
  });

  const refused: [string, (id: string) => [string, object]][] = [
    ['a forged sender', (id) => ['ayla', { transferId: id, to: people.bora.id, from: people.cem.id, ...facts }]],
    ['a receiver who blocked the sender', (id) => ['ayla', { transferId: id, to: people.dilek.id, ...facts }]],
    ['a sender who was blocked by the receiver', (id) => ['dilek', { transferId: id, to: people.ayla.id, ...facts }]],
    ['oneself', (id) => ['ayla', { transferId: id, to: people.ayla.id, ...facts }]],
    ['an unknown user', (id) => ['ayla', { transferId: id, to: 'f'.repeat(24), ...facts }]],
    ['a chunk count the size does not give', (id) => ['ayla', { transferId: id, to: people.bora.id, ...facts, totalChunks: 9 }]],
    ['a digest that is not 64 hex digits', (id) => ['ayla', { transferId: id, to: people.bora.id, ...facts, fileHash: 'A'.repeat(64) }]],
    ['a negative size', (id) => ['ayla', { transferId: id, to: people.bora.id, ...facts, fileSize: -1, totalChunks: 0 }]],
    ['an oversized name', (id) => ['ayla', { transferId: id, to: people.bora.id, ...facts, fileName: 'x'.repeat(5000) }]],
    ['a name with a direction override', (id) => ['ayla', { transferId: id, to: people.bora.id, ...facts, fileName: 'fatura\u202Efdp.exe' }]],
    ['a name with a NUL', (id) => ['ayla', { transferId: id, to: people.bora.id, ...facts, fileName: 'a\u0000.pdf' }]],
    ['a malformed id', () => ['ayla', { transferId: '../etc', to: people.bora.id, ...facts }]],
    ['a repair id', (id) => ['ayla', { transferId: `${id}:seed:${people.bora.id}`, to: people.bora.id, ...facts }]],
    ['no payload at all', () => ['ayla', null as unknown as object]],
  ];
  for (const [name, make] of refused) {
    test(`an offer to ${name} passes nowhere`, async () => {
      const [who, payload] = make(newId());
      emit(who, 'p2p:file-offer', payload);
      assert.deepEqual(await received(), {});
    });
  }

  test('an id already taken is not offered again, not even by another user', async () => {
    const transferId = await directTransfer();
    emit('cem', 'p2p:file-offer', { transferId, to: people.bora.id, ...facts });
    emit('ayla', 'p2p:file-offer', { transferId, to: people.bora.id, ...facts });
    assert.deepEqual(await received(), {});
  });
});

describe('signalling between the parties of a transfer', () => {
  const description = (type: string) => ({ type, sdp: 'v=0\r\n' });
  // Each event with what it carries beyond the addressing, and which side sends it.
  const events: [string, object, 'sender' | 'receiver'][] = [
    ['p2p:file-accept', {}, 'receiver'],
    ['p2p:rtc-offer', { offer: description('offer') }, 'sender'],
    ['p2p:rtc-answer', { answer: description('answer') }, 'receiver'],
    ['p2p:rtc-ice', { candidate: { candidate: 'candidate:1 1 udp 1 127.0.0.1 5000 typ host', sdpMid: '0', sdpMLineIndex: 0 } }, 'sender'],
    ['p2p:transfer-complete', { fileHash: HASH, verified: true }, 'receiver'],
    ['p2p:transfer-cancel', { reason: 'User cancelled' }, 'sender'],
    ['p2p:file-reject', {}, 'receiver'],
  ];

  for (const [event, extra, side] of events) {
    test(`${event}: passes between the two ends with the true sender, and for no one else`, async () => {
      const transferId = await directTransfer();
      const [from, to] = side === 'sender' ? (['ayla', 'bora'] as const) : (['bora', 'ayla'] as const);
      const attempts: [string, object][] = [
        // A third user, to either end, under the transfer's id.
        ['cem', { transferId, to: people[to].id, ...extra }],
        ['cem', { transferId, to: people[from].id, ...extra }],
        // A party naming someone else as the sender.
        [from, { transferId, to: people[to].id, from: people.cem.id, ...extra }],
        // A party addressing someone outside the transfer.
        [from, { transferId, to: people.cem.id, ...extra }],
        // A transfer nobody offered, and a repair id of a one-to-one transfer.
        [from, { transferId: newId(), to: people[to].id, ...extra }],
        [from, { transferId: `${transferId}:seed:${people.bora.id}`, to: people[to].id, ...extra }],
        // Malformed contents.
        [from, { transferId, ...extra, ...(Object.keys(extra).length === 0 ? { to: 'nobody' } : { to: people[to].id, offer: 1, answer: 1, candidate: 1, fileHash: 'x', reason: 'r'.repeat(500) }) }],
      ];
      for (const [who, payload] of attempts) emit(who, event, payload);
      assert.deepEqual(await received(), {}, 'nothing passed');

      emit(from, event, { transferId, to: people[to].id, from: people[from].id, ...extra });
      assert.deepEqual(await received(), {
        [to]: [[event, { transferId, to: people[to].id, from: people[from].id, ...extra }]],
      });
    });
  }

  test('a transfer ends with its rejection, completion or cancellation: later events pass nowhere', async () => {
    for (const [event, extra] of [
      ['p2p:file-reject', {}],
      ['p2p:transfer-complete', { fileHash: HASH, verified: true }],
      ['p2p:transfer-cancel', {}],
    ] as const) {
      const transferId = await directTransfer();
      emit('bora', event, { transferId, to: people.ayla.id, ...extra });
      assert.equal((await received()).ayla?.length, 1);
      emit('bora', 'p2p:file-accept', { transferId, to: people.ayla.id });
      assert.deepEqual(await received(), {}, event);
    }
  });
});

describe('group transfers', () => {
  test('a member asks: the answer names the online members, who are offered it as a group transfer', async () => {
    const transferId = newId();
    emit('ayla', 'p2p:group-peers-request', { transferId, groupId, channelId, ...facts });
    const got = await received();
    const offerFor = (to: string) => [
      ['p2p:file-offer', { transferId, to, from: people.ayla.id, ...facts, isGroupTransfer: true, groupId }],
    ];
    assert.equal(got.ayla.length, 1);
    const [event, answer] = got.ayla[0];
    assert.equal(event, 'p2p:group-peers-response');
    assert.deepEqual([answer.transferId, [...answer.onlinePeers].sort()], [transferId, [people.bora.id, people.ece.id].sort()]);
    assert.deepEqual(got.bora, offerFor(people.bora.id));
    assert.deepEqual(got.ece, offerFor(people.ece.id));
    assert.deepEqual(Object.keys(got).sort(), ['ayla', 'bora', 'ece']);
  });

  // Only members who may view the channel are offered its file.
  for (const viewer of ['bora', 'ece']) {
    const outsider = viewer === 'bora' ? 'ece' : 'bora';
    test(`a channel only ${viewer} may view: ${outsider} is neither offered it nor named online`, async () => {
      const transferId = newId();
      emit('ayla', 'p2p:group-peers-request', { transferId, groupId, channelId: hidden[viewer], ...facts });
      const got = await received();
      assert.deepEqual(got, {
        ayla: [['p2p:group-peers-response', { transferId, onlinePeers: [people[viewer].id] }]],
        [viewer]: [
          ['p2p:file-offer', { transferId, to: people[viewer].id, from: people.ayla.id, ...facts, isGroupTransfer: true, groupId }],
        ],
      });
      // Nor may the outsider take part in the transfer.
      emit(outsider, 'p2p:file-accept', { transferId, to: people.ayla.id });
      emit(outsider, 'p2p:seed-available', { transferId, groupId, chunksHave: [0] });
      assert.deepEqual(await received(), {});
    });
  }

  const refused: [string, () => [string, object]][] = [
    ['a non-member', () => ['fatih', { transferId: newId(), groupId, channelId, ...facts }]],
    ['a member who may not view the channel', () => ['ece', { transferId: newId(), groupId, channelId: hidden.bora, ...facts }]],
    ['a channel of another group', () => ['ayla', { transferId: newId(), groupId, channelId: otherChannelId, ...facts }]],
    ['a forged sender', () => ['bora', { transferId: newId(), groupId, channelId, from: people.ayla.id, ...facts }]],
    ['inconsistent facts', () => ['ayla', { transferId: newId(), groupId, channelId, ...facts, totalChunks: 1 }]],
  ];
  for (const [name, make] of refused) {
    test(`a request by ${name} is neither answered nor offered`, async () => {
      const [who, payload] = make();
      emit(who, 'p2p:group-peers-request', payload);
      assert.deepEqual(await received(), {});
    });
  }

  test('members signal with the sender, and repair among themselves under the requester’s id only', async () => {
    const transferId = await groupTransfer();
    const seedOf = (name: string) => `${transferId}:seed:${people[name].id}`;
    const offer = { offer: { type: 'offer', sdp: 'v=0\r\n' } };
    // [who, event, payload, who receives it (null: nobody)]
    const rows: [string, string, object, string | null][] = [
      ['bora', 'p2p:file-accept', { transferId, to: people.ayla.id }, 'ayla'],
      ['ayla', 'p2p:rtc-offer', { transferId, to: people.ece.id, ...offer }, 'ece'],
      // Members speak with each other only to repair.
      ['bora', 'p2p:rtc-offer', { transferId, to: people.ece.id, ...offer }, null],
      ['bora', 'p2p:chunk-request', { transferId, to: people.ece.id, chunks: [0, 1] }, 'ece'],
      ['bora', 'p2p:chunk-request', { transferId, to: people.ece.id, chunks: [2] }, null],
      ['ece', 'p2p:rtc-offer', { transferId: seedOf('bora'), to: people.bora.id, ...offer }, 'bora'],
      ['ece', 'p2p:rtc-offer', { transferId: seedOf('ayla'), to: people.bora.id, ...offer }, null],
      // Outsiders reach nobody.
      ['fatih', 'p2p:chunk-request', { transferId, to: people.ece.id, chunks: [0] }, null],
      ['fatih', 'p2p:rtc-offer', { transferId: seedOf('fatih'), to: people.ece.id, ...offer }, null],
      ['ece', 'p2p:rtc-offer', { transferId: seedOf('ece'), to: people.fatih.id, ...offer }, null],
    ];
    for (const [who, event, payload, receiver] of rows) {
      emit(who, event, payload);
      const expected = receiver ? { [receiver]: [[event, { ...payload, from: people[who].id }]] } : {};
      assert.deepEqual(await received(), expected, `${who} ${event} ${JSON.stringify(payload)}`);
    }
  });

  test('seed announcements go to the transfer’s other parties only, from its parties only', async () => {
    const transferId = await groupTransfer();
    const announce = { transferId, groupId, chunksHave: [0, 1] };
    emit('ece', 'p2p:seed-available', announce);
    const delivered = ['p2p:seed-available', { ...announce, from: people.ece.id }];
    assert.deepEqual(await received(), { ayla: [delivered], bora: [delivered] });
    for (const [who, payload] of [
      ['fatih', announce],
      ['cem', announce],
      ['ece', { ...announce, from: people.bora.id }],
      ['ece', { ...announce, groupId: 'f'.repeat(24) }],
      ['ece', { ...announce, chunksHave: [7] }],
      ['ece', { ...announce, transferId: newId() }],
    ] as const) {
      emit(who, 'p2p:seed-available', payload);
      assert.deepEqual(await received(), {}, `${who} ${JSON.stringify(payload)}`);
    }
  });

  test('a member that refuses leaves the transfer; the sender’s cancellation reaches each member', async () => {
    const transferId = await groupTransfer();
    emit('bora', 'p2p:file-reject', { transferId, to: people.ayla.id });
    assert.equal((await received()).ayla?.length, 1);
    emit('bora', 'p2p:file-accept', { transferId, to: people.ayla.id });
    assert.deepEqual(await received(), {});
    emit('ayla', 'p2p:transfer-cancel', { transferId, to: people.ece.id, reason: 'User cancelled' });
    assert.equal((await received()).ece?.length, 1);
    emit('ece', 'p2p:file-accept', { transferId, to: people.ayla.id });
    assert.deepEqual(await received(), {});
  });
});
