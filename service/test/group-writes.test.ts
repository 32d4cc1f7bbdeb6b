// What one user can write into groups and conversations others load: names that read as they
// are, reactions that are one emoji each (20 at most per user and message, announced as a
// change), per-user write rates, group post comments in pages, and open groups listed by
// activity with a paged search behind them.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { createRepositories } from '../src/repositories';
import { befriend, nextEvent, startService, type Answer, type TestService } from './helpers';

let service: TestService;

interface Person {
  id: string;
  token: string;
}

const people: Record<string, Person> = {};
let groupId = '';
let channelId = '';
let todoChannelId = '';
let messageId = '';
let directMessageId = '';
const own: Record<string, string> = {};

const PAGE = 5;

const call = (who: string, method: string, path: string, body?: unknown): Promise<Answer> =>
  service.request(method, path, { token: people[who].token, body });

function expectStatus(answer: Answer, status: number): any {
  assert.equal(answer.status, status, JSON.stringify(answer.body));
  return answer.body;
}

const channelPath = () => `/api/groups/${groupId}/channels/${channelId}`;

before(async () => {
  service = await startService({
    VELMORA_POST_WRITES_PER_MINUTE: '4',
    VELMORA_REACTIONS_PER_MINUTE: '25',
    VELMORA_GROUP_CREATES_PER_MINUTE: '4',
    VELMORA_UPLOAD_BYTES_PER_MINUTE: String(1024 * 1024),
    VELMORA_COMMENT_PAGE_SIZE: String(PAGE),
  });
  const accounts: Record<string, Awaited<ReturnType<TestService['register']>>> = {};
  for (const name of ['owner', 'member', 'reactor', 'writer', 'maker', 'uploader', 'friend', 'inviter', 'builder', 'ranker']) {
    accounts[name] = await service.register(name);
    people[name] = { id: accounts[name].user._id, token: accounts[name].token };
  }
  const created = expectStatus(
    await call('owner', 'POST', '/api/groups', { groupName: 'Yazı Kulübü', isOpen: true }),
    201,
  );
  groupId = created.group._id;
  channelId = created.group.channels[0]._id;
  for (const name of ['member', 'reactor', 'writer', 'maker', 'uploader', 'inviter']) {
    expectStatus(await call(name, 'POST', `/api/groups/${groupId}/join`, {}), 200);
  }
  // Each of these owns a group of its own (one creation spent) to build in.
  for (const name of ['builder', 'ranker']) {
    own[name] = expectStatus(await call(name, 'POST', '/api/groups', { groupName: `${name} evi` }), 201).group._id;
  }
  const todo = expectStatus(
    await call('owner', 'POST', `/api/groups/${groupId}/channels`, { channelName: 'işler', channelType: 'todo' }),
    201,
  );
  todoChannelId = todo.channel._id;
  messageId = expectStatus(await call('owner', 'POST', `${channelPath()}/messages`, { content: 'merhaba' }), 201).data
    ._id;
  await befriend(service, accounts.reactor, accounts.friend);
  directMessageId = expectStatus(
    await call('friend', 'POST', '/api/directmessages/send', { receiverId: people.reactor.id, content: 'selam' }),
    200,
  ).message._id;
});

after(async () => {
  await service.close();
});

describe('names others see', () => {
  // Each field with a request that carries the given name.
  const fields: [string, (name: string) => Promise<Answer>][] = [
    ['group name on create', (name) => call('owner', 'POST', '/api/groups', { groupName: name })],
    ['group name on edit', (name) => call('owner', 'PATCH', `/api/groups/${groupId}`, { groupName: name })],
    [
      'to-do column title',
      (name) =>
        call('owner', 'POST', `/api/groups/${groupId}/channels/${todoChannelId}/todo`, { type: 'category', title: name }),
    ],
    [
      'group message fileName',
      (name) =>
        call('owner', 'POST', `${channelPath()}/messages`, {
          messageType: 'file',
          fileUrl: 'uploads/groups/none.pdf',
          fileName: name,
        }),
    ],
    [
      'group attachment fileName',
      (name) =>
        call('owner', 'POST', `${channelPath()}/messages`, {
          attachments: [
            { fileUrl: 'uploads/groups/none.pdf', fileName: name, fileSize: 1, mimeType: 'application/pdf', messageType: 'file' },
          ],
        }),
    ],
    [
      'direct message fileName beside fileUrl',
      (name) =>
        call('reactor', 'POST', '/api/directmessages/send', {
          receiverId: people.friend.id,
          content: '',
          messageType: 'file',
          fileUrl: 'uploads/messages/none.pdf',
          fileName: name,
        }),
    ],
    [
      'direct message fileName beside fileData',
      (name) =>
        call('reactor', 'POST', '/api/directmessages/send', {
          receiverId: people.friend.id,
          content: '',
          messageType: 'file',
          fileData: Buffer.from('%PDF-1.4').toString('base64'),
          fileName: name,
          mimeType: 'application/pdf',
        }),
    ],
  ];
  const unsafe = /kontrol karakteri/;

  for (const [field, send] of fields) {
    test(`${field} refuses U+202E and U+0000 and takes a Turkish name`, async () => {
      for (const bad of ['fatura\u202Efdp.exe', 'ad\u0000soyad']) {
        const answer = await send(bad);
        assert.equal(answer.status, 400, `${JSON.stringify(bad)}: ${JSON.stringify(answer.body)}`);
        assert.match(answer.body.error, unsafe);
      }
      const good = await send('Çalışma Grubu — Şubat ödevi.pdf');
      assert.doesNotMatch(String(good.body?.error ?? ''), unsafe, JSON.stringify(good.body));
    });
  }
});

describe('reactions', () => {
  const accepted = ['👍', '❤️', '👍🏽', '👩🏽‍💻', '🏳️‍🌈', '🇹🇷', '#️⃣', '🏴󠁧󠁢󠁥󠁮󠁧󠁿'];
  const refused = ['a', 'abc', '<b>👍</b>', '👍👍', '🇹🇷🇹🇷', '1', ' ', '👍\u202E', '&#x1F44D;', '🇹'];
  const routes: [string, (emoji: string) => Promise<Answer>][] = [
    ['group', (emoji) => call('member', 'POST', `${channelPath()}/reaction`, { messageId, emoji })],
    ['direct', (emoji) => call('friend', 'POST', '/api/directmessages/reaction', { messageId: directMessageId, emoji })],
  ];

  for (const [kind, react] of routes) {
    test(`${kind}: one emoji sequence is a reaction; text, markup and two emoji are not`, async () => {
      for (const emoji of accepted) {
        expectStatus(await react(emoji), 200);
        expectStatus(await react(emoji), 200); // taken back again
      }
      for (const emoji of refused) {
        const answer = await react(emoji);
        assert.equal(answer.status, 400, `${JSON.stringify(emoji)}: ${JSON.stringify(answer.body)}`);
      }
    });
  }

  const capped: [string, (emoji: string) => Promise<Answer>][] = [
    ['group', (emoji) => call('reactor', 'POST', `${channelPath()}/reaction`, { messageId, emoji })],
    ['direct', (emoji) => call('reactor', 'POST', '/api/directmessages/reaction', { messageId: directMessageId, emoji })],
  ];
  // Twenty distinct pictographs, then a twenty-first.
  const emoji = [...'😀😁😂😃😄😅😆😇😈😉😊😋😌😍😎😏😐😑😒😓😔'];
  for (const [kind, react] of capped) {
    test(`${kind}: one user holds at most 20 distinct reactions on a message; taking one back frees a place`, async () => {
      for (const e of emoji.slice(0, 20)) expectStatus(await react(e), 200);
      expectStatus(await react(emoji[20]), 409);
      expectStatus(await react(emoji[0]), 200);
      expectStatus(await react(emoji[20]), 200);
    });
  }

  test('viewers are told the change, not the list', async () => {
    const { socket } = await service.signedInSocket(people.owner.token);
    const change = nextEvent(socket, 'channel-reaction-updated');
    expectStatus(await call('member', 'POST', `${channelPath()}/reaction`, { messageId, emoji: '🎉' }), 200);
    assert.deepEqual(await change, {
      groupId,
      channelId,
      messageId,
      emoji: '🎉',
      userId: people.member.id,
      added: true,
      count: 1,
    });
    socket.disconnect();
  });
});

describe('write rates', () => {
  // [kind, one write by a user of its own]; each budget allows 4 (uploads: 1 MiB).
  let post = '';
  const upload = async (who: string, bytes: number) => {
    const form = new FormData();
    form.append('type', 'content');
    form.append('file', new Blob([Buffer.alloc(bytes, 1)], { type: 'application/octet-stream' }), 'veri.bin');
    const response = await fetch(`${service.url}/api/groups/${groupId}/upload`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${people[who].token}` },
      body: form,
    });
    return { status: response.status, headers: response.headers, body: await response.json() } as Answer;
  };
  const kinds: [string, (i: number) => Promise<Answer>][] = [
    ['group posts', (i) => call('writer', 'POST', `/api/groups/${groupId}/posts`, { postText: `gönderi ${i}` })],
    [
      'group post comments',
      (i) => call('member', 'POST', `/api/groups/${groupId}/posts/comment`, { postId: post, commentText: `yorum ${i}` }),
    ],
    ['groups', (i) => call('maker', 'POST', '/api/groups', { groupName: `Grup ${i}` })],
    ['invitations', () => call('inviter', 'POST', `/api/groups/${groupId}/invitations`, {})],
    [
      'channels',
      (i) =>
        call('builder', 'POST', `/api/groups/${own.builder}/channels`, { channelName: `kanal-${i}`, channelType: 'text' }),
    ],
    ['roles', (i) => call('ranker', 'POST', `/api/groups/${own.ranker}/roles`, { roleName: `Rol ${i}` })],
    ['group uploads', () => upload('uploader', 300 * 1024)],
  ];

  before(async () => {
    post = expectStatus(await call('owner', 'POST', `/api/groups/${groupId}/posts`, { postText: 'Yorumlar' }), 201).post
      ._id;
  });

  for (const [kind, write] of kinds) {
    test(`${kind}: refused with 429 and Retry-After past the budget`, async () => {
      let i = 0;
      let answer: Answer;
      do answer = await write(i++);
      while (answer.status < 300 && i < 50);
      assert.equal(answer.status, 429, JSON.stringify(answer.body));
      assert.ok(Number(answer.headers.get('retry-after')) >= 1);
      assert.ok(i >= 2 && i <= 5, `refused after ${i - 1} writes`);
    });
  }

  test('reactions: refused past the per-minute budget', async () => {
    let answer: Answer;
    let i = 0;
    do answer = await call('member', 'POST', `${channelPath()}/reaction`, { messageId, emoji: '👍' });
    while (answer.status === 200 && ++i < 100);
    assert.equal(answer.status, 429);
    const direct = await call('friend', 'POST', '/api/directmessages/reaction', { messageId: directMessageId, emoji: '👍' });
    assert.notEqual(direct.status, 429, 'another user keeps their own budget');
  });
});

describe('group post comments in pages', () => {
  let post = '';
  const comments = 12;
  before(async () => {
    const db = service.db;
    post = expectStatus(await call('owner', 'POST', `/api/groups/${groupId}/posts`, { postText: 'Sayfalı' }), 201).post._id;
    // Written straight into the store: the write rate is not what this is about.
    const insert = db.prepare(
      'INSERT INTO group_post_comments (id, post_id, user_id, text, created_at) VALUES (?, ?, ?, ?, ?)',
    );
    for (let i = 0; i < comments; i++) {
      insert.run(i.toString(16).padStart(24, '0'), post, people.member.id, `yorum ${i}`, new Date(Date.UTC(2026, 0, 1, 0, 0, i)).toISOString());
    }
  });

  test('a post carries its newest page and its count; older pages follow the cursor to the first comment', async () => {
    const { posts } = expectStatus(await call('member', 'GET', `/api/groups/${groupId}/posts`), 200);
    const listed = posts.find((p: { _id: string }) => p._id === post);
    assert.equal(listed.commentCount, comments);
    assert.deepEqual(
      listed.comments.map((c: { commentText: string }) => c.commentText),
      [7, 8, 9, 10, 11].map((i) => `yorum ${i}`),
    );
    const seen: string[] = listed.comments.map((c: { commentText: string }) => c.commentText);
    let before = listed.comments[0]._id;
    let pages = 0;
    for (;;) {
      const page = expectStatus(
        await call('member', 'GET', `/api/groups/${groupId}/posts/comments?postId=${post}&before=${before}`),
        200,
      );
      pages += 1;
      seen.unshift(...page.comments.map((c: { commentText: string }) => c.commentText));
      if (!page.hasMore) break;
      before = page.comments[0]._id;
    }
    assert.equal(pages, 2);
    assert.deepEqual(seen, Array.from({ length: comments }, (_, i) => `yorum ${i}`));
  });

  test('pages are members only, bounded, and a cursor of another post is not found', async () => {
    const path = `/api/groups/${groupId}/posts/comments?postId=${post}`;
    expectStatus(await call('friend', 'GET', path), 403);
    expectStatus(await call('member', 'GET', `${path}&limit=${PAGE + 1}`), 400);
    expectStatus(await call('member', 'GET', `${path}&before=${'f'.repeat(24)}`), 404);
    const newest = expectStatus(await call('member', 'GET', `${path}&limit=2`), 200);
    assert.deepEqual(
      newest.comments.map((c: { commentText: string }) => c.commentText),
      ['yorum 10', 'yorum 11'],
    );
  });
});

describe('open groups', () => {
  const total = 60;
  before(() => {
    const { groups } = createRepositories(service.db);
    for (let i = 0; i < total; i++) {
      const row = groups.create({ name: `Açık ${i}`, description: '', isOpen: true, creatorId: people.maker.id });
      // Group 59 gains the most members, so it leads however new the others are.
      if (i === total - 1) for (const name of ['writer', 'uploader']) groups.addMember(row.id, people[name].id);
    }
  });

  test('the list holds at most 50, the most members first', async () => {
    const { publicGroups } = expectStatus(await call('friend', 'GET', '/api/groups'), 200);
    assert.equal(publicGroups.length, 50);
    const counts = publicGroups.map((g: { memberCount: number }) => g.memberCount);
    assert.deepEqual(counts, [...counts].sort((a, b) => b - a));
  });

  test('the search pages through every open group, and narrows by name', async () => {
    const everyone = new Set<string>();
    for (let page = 1; ; page++) {
      const answer = expectStatus(await call('friend', 'GET', `/api/groups/search?page=${page}&limit=25`), 200);
      for (const group of answer.groups) everyone.add(group.groupName);
      if (!answer.hasMore) break;
    }
    for (let i = 0; i < total; i++) assert.ok(everyone.has(`Açık ${i}`), `Açık ${i} is found`);
    const narrowed = expectStatus(await call('friend', 'GET', `/api/groups/search?q=${encodeURIComponent('açık 5')}`), 200);
    assert.deepEqual(
      narrowed.groups.map((g: { groupName: string }) => g.groupName).sort(),
      [...Array.from({ length: 10 }, (_, i) => `Açık 5${i}`), 'Açık 5'].sort(),
    );
    expectStatus(await call('friend', 'GET', '/api/groups/search?limit=51'), 400);
  });
});
