// Groups against the real service: one fixture (creator, a moderator above a member, a muted
// member, a banned user, a stranger, a private channel in a category with a member override),
// one table of who may do what with the effects of each allowed action, the invitation rules,
// uploads, and realtime delivery decided at sending time.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import type { Socket } from 'socket.io-client';
import { nextEvent, startService, type Answer, type TestService } from './helpers';

let service: TestService;

interface Person {
  id: string;
  token: string;
}

const people: Record<string, Person> = {};
let groupId = '';
/** Ids by name: channels, roles, categories, messages, posts... */
const ids: Record<string, string> = {};

const call = (who: string, method: string, path: string, body?: unknown): Promise<Answer> =>
  service.request(
    method,
    path.replace(/:(\w+)/g, (_, name: string) => (name === 'group' ? groupId : (ids[name] ?? `:${name}`))),
    {
      token: people[who].token,
      body,
    },
  );

async function expectOk(answer: Answer, status = 200): Promise<any> {
  assert.equal(answer.status, status, JSON.stringify(answer.body));
  return answer.body;
}

async function join(name: string): Promise<void> {
  await expectOk(await call(name, 'POST', '/api/groups/:group/join', {}));
}

before(async () => {
  service = await startService();
  for (const name of ['creator', 'moderator', 'member', 'muted', 'banned', 'stranger', 'spare1', 'spare2']) {
    const answer = await service.register(name);
    people[name] = { id: answer.user._id, token: answer.token };
  }
  const created = await expectOk(
    await call('creator', 'POST', '/api/groups', { groupName: 'Kulüp', groupDescription: 'Açık grup', isOpen: true }),
    201,
  );
  groupId = created.group._id;
  ids.group = groupId;
  ids.general = created.group.channels[0]._id;
  ids.everyone = created.group.roles[0]._id;
  for (const name of ['moderator', 'member', 'muted', 'banned', 'spare1', 'spare2']) await join(name);

  const role = await expectOk(
    await call('creator', 'POST', '/api/groups/:group/roles', { roleName: 'Moderatör', roleColor: '#FF0000' }),
    201,
  );
  ids.mod = role.role._id;
  await expectOk(
    await call('creator', 'PATCH', '/api/groups/:group/roles/:mod', {
      permissions: {
        kickMembers: true,
        banMembers: true,
        manageMembers: true,
        manageMessages: true,
        manageRoles: true,
        manageChannels: true,
      },
    }),
  );
  ids.helper = (
    await expectOk(await call('creator', 'POST', '/api/groups/:group/roles', { roleName: 'Yardımcı' }), 201)
  ).role._id;
  await expectOk(
    await call('creator', 'POST', '/api/groups/:group/roles/assign', {
      targetUserId: people.moderator.id,
      roleId: ids.mod,
    }),
  );

  ids.secret = (
    await expectOk(await call('creator', 'POST', '/api/groups/:group/categories', { categoryName: 'Gizli' }), 201)
  ).category._id;
  await expectOk(
    await call('creator', 'PATCH', '/api/groups/:group/categories', {
      categoryId: ids.secret,
      permissions: [
        { roleId: ids.everyone, canView: false },
        { roleId: ids.mod, canView: true },
      ],
      memberOverrides: [{ userId: people.member.id, canView: true }],
    }),
  );
  const channel = async (channelName: string, channelType: string, categoryId?: string) =>
    (
      await expectOk(
        await call('creator', 'POST', '/api/groups/:group/channels', { channelName, channelType, categoryId }),
        201,
      )
    ).channel._id;
  ids.private = await channel('özel', 'text', ids.secret);
  ids.board = await channel('işler', 'todo', ids.secret);

  await expectOk(
    await call('creator', 'POST', '/api/groups/:group/mute', { targetUserId: people.muted.id, duration: 3600 }),
  );
  await expectOk(await call('moderator', 'POST', '/api/groups/:group/ban', { targetUserId: people.banned.id }));
});

after(() => service.close());

describe('a new group', () => {
  test('has its creator, the default role last with content flags and invitations, and a text channel', async () => {
    const { group } = await expectOk(await call('stranger', 'POST', '/api/groups', { groupName: '  Yeni  ' }), 201);
    assert.equal(group.groupName, 'Yeni');
    assert.equal(group.isOpen, true);
    assert.deepEqual(
      group.members.map((m: any) => m.memberID._id),
      [people.stranger.id],
    );
    assert.equal(group.roles.length, 1);
    const [everyone] = group.roles;
    assert.equal(everyone.roleName, 'everyone');
    assert.equal(everyone.isDefault, true);
    for (const flag of [
      'sendMessages',
      'attachFiles',
      'addReactions',
      'useVoice',
      'createPosts',
      'createStories',
      'createInvites',
    ]) {
      assert.equal(everyone.permissions[flag], true, flag);
    }
    assert.equal(everyone.permissions.manageGroup, undefined);
    assert.deepEqual(
      group.channels.map((c: any) => c.channelType),
      ['text'],
    );
    assert.ok(Object.values(group.myPermissions).every(Boolean), 'the creator holds every flag');
  });

  test('new roles go above the default role, which stays last', async () => {
    const { group } = await expectOk(await call('creator', 'GET', '/api/groups/:group'));
    assert.deepEqual(
      group.roles.map((r: any) => [r.roleName, r.position]),
      [
        ['Moderatör', 0],
        ['Yardımcı', 1],
        ['everyone', 2],
      ],
    );
  });
});

describe('lists', () => {
  test('publicGroups: open groups the user is neither in nor banned from', async () => {
    const stranger = (await expectOk(await call('stranger', 'GET', '/api/groups'))).publicGroups.map((g: any) => g._id);
    assert.ok(stranger.includes(groupId));
    const banned = await expectOk(await call('banned', 'GET', '/api/groups'));
    assert.ok(!banned.publicGroups.some((g: any) => g._id === groupId));
    assert.ok(!banned.myGroups.some((g: any) => g._id === groupId));
    const member = await expectOk(await call('member', 'GET', '/api/groups'));
    assert.ok(member.myGroups.some((g: any) => g._id === groupId && g.memberCount === 6));
    assert.ok(!member.publicGroups.some((g: any) => g._id === groupId));
  });
});

describe('who may do what', () => {
  interface Row {
    name: string;
    who: string;
    method: string;
    path: string;
    body?: unknown;
    status: number;
    /** Checks the answer and what changed; may remember ids for later rows. */
    effect?: (body: any) => Promise<void> | void;
  }

  const channelNames = async (who: string) =>
    (await expectOk(await call(who, 'GET', '/api/groups/:group'))).group.channels.map((c: any) => c.channelName);

  const rows: Row[] = [
    // The group record and the view rules.
    {
      name: 'a stranger sees an open group without its insides and with every permission false',
      who: 'stranger',
      method: 'GET',
      path: '/api/groups/:group',
      status: 200,
      effect: (body) => {
        assert.deepEqual([body.group.members, body.group.channels, body.group.categories], [[], [], []]);
        assert.ok(Object.values(body.group.myPermissions).every((v) => v === false));
      },
    },
    {
      name: 'a member without view misses the private channel and its category',
      who: 'muted',
      method: 'GET',
      path: '/api/groups/:group',
      status: 200,
      effect: (body) => {
        assert.deepEqual(
          body.group.channels.map((c: any) => c.channelName),
          ['genel'],
        );
        assert.deepEqual(body.group.categories, []);
      },
    },
    {
      name: 'the category member override shows it to that member',
      who: 'member',
      method: 'GET',
      path: '/api/groups/:group',
      status: 200,
      effect: async (body) => {
        assert.deepEqual(body.group.channels.map((c: any) => c.channelName).sort(), ['genel', 'işler', 'özel']);
        assert.deepEqual(
          await channelNames('moderator'),
          body.group.channels.map((c: any) => c.channelName),
        );
      },
    },
    {
      name: 'an invisible channel answers 404',
      who: 'muted',
      method: 'GET',
      path: '/api/groups/:group/channels/:private',
      status: 404,
    },
    {
      name: 'posting into it as well',
      who: 'muted',
      method: 'POST',
      path: '/api/groups/:group/channels/:private/messages',
      body: { content: 'x' },
      status: 404,
    },
    {
      name: 'and marking it read',
      who: 'muted',
      method: 'POST',
      path: '/api/groups/:group/channels/:private/read',
      body: {},
      status: 404,
    },
    {
      name: 'its to-do board too',
      who: 'muted',
      method: 'GET',
      path: '/api/groups/:group/channels/:board/todo',
      status: 404,
    },
    {
      name: 'a stranger reads no channel',
      who: 'stranger',
      method: 'GET',
      path: '/api/groups/:group/channels/:general',
      status: 403,
    },
    {
      name: 'a banned user reads no channel',
      who: 'banned',
      method: 'GET',
      path: '/api/groups/:group/channels/:general',
      status: 403,
    },
    {
      name: 'a channel id of another kind is refused',
      who: 'member',
      method: 'GET',
      path: '/api/groups/:group/channels/nope',
      status: 400,
    },

    // Messages.
    {
      name: 'a member with view writes in the private channel',
      who: 'member',
      method: 'POST',
      path: '/api/groups/:group/channels/:private/messages',
      body: { content: 'gizli' },
      status: 201,
      effect: (body) => void (ids.privateMessage = body.data._id),
    },
    {
      name: 'a member writes in the general channel',
      who: 'member',
      method: 'POST',
      path: '/api/groups/:group/channels/:general/messages',
      body: { content: 'merhaba' },
      status: 201,
      effect: (body) => {
        ids.message = body.data._id;
        assert.equal(body.data.sender._id, people.member.id);
      },
    },
    {
      name: 'a muted member is refused with a Turkish message, and its flags say so',
      who: 'muted',
      method: 'POST',
      path: '/api/groups/:group/channels/:general/messages',
      body: { content: 'sus' },
      status: 403,
      effect: async (body) => {
        assert.match(body.message, /Susturuldun/);
        const { group } = await expectOk(await call('muted', 'GET', '/api/groups/:group'));
        assert.deepEqual(
          [group.myPermissions.sendMessages, group.myPermissions.createPosts, group.myPermissions.addReactions],
          [false, false, true],
        );
        assert.equal(group.channels[0].myAccess.canWrite, false);
      },
    },
    {
      name: 'a muted member still reacts',
      who: 'muted',
      method: 'POST',
      path: '/api/groups/:group/channels/:general/reaction',
      body: { messageId: ':message', emoji: '👍' },
      status: 200,
      effect: (body) => assert.deepEqual(body.reactions, [{ emoji: '👍', users: [people.muted.id] }]),
    },
    {
      name: 'a message of another channel is not found here',
      who: 'member',
      method: 'POST',
      path: '/api/groups/:group/channels/:general/reaction',
      body: { messageId: ':privateMessage', emoji: '👍' },
      status: 404,
    },
    {
      name: 'nobody edits another’s message',
      who: 'moderator',
      method: 'PATCH',
      path: '/api/groups/:group/channels/:general/messages',
      body: { action: 'edit', messageId: ':message', content: 'x' },
      status: 403,
    },
    {
      name: 'the sender edits their own',
      who: 'member',
      method: 'PATCH',
      path: '/api/groups/:group/channels/:general/messages',
      body: { action: 'edit', messageId: ':message', content: 'merhaba!' },
      status: 200,
      effect: (body) => {
        assert.equal(body.data.content, 'merhaba!');
        assert.deepEqual(
          body.data.editHistory.map((e: any) => e.content),
          ['merhaba'],
        );
      },
    },
    {
      name: 'a member without manage messages deletes no other’s message',
      who: 'muted',
      method: 'DELETE',
      path: '/api/groups/:group/channels/:general/messages',
      body: { messageId: ':message' },
      status: 403,
    },
    {
      name: 'manage messages deletes another’s message',
      who: 'moderator',
      method: 'DELETE',
      path: '/api/groups/:group/channels/:general/messages',
      body: { messageId: ':message' },
      status: 200,
      effect: async () => {
        const { messages } = await expectOk(await call('member', 'GET', '/api/groups/:group/channels/:general'));
        assert.ok(!messages.some((m: any) => m._id === ids.message));
      },
    },

    // Home.
    { name: 'the home is members-only', who: 'stranger', method: 'GET', path: '/api/groups/:group/posts', status: 403 },
    {
      name: 'a mute stops posting',
      who: 'muted',
      method: 'POST',
      path: '/api/groups/:group/posts',
      body: { postText: 'x' },
      status: 403,
    },
    {
      name: 'a member posts, another likes and comments',
      who: 'member',
      method: 'POST',
      path: '/api/groups/:group/posts',
      body: { postText: 'İlk gönderi' },
      status: 201,
      effect: async (body) => {
        ids.post = body.post._id;
        await expectOk(await call('muted', 'POST', '/api/groups/:group/posts/like', { postId: ids.post }));
        await expectOk(
          await call('muted', 'POST', '/api/groups/:group/posts/comment', { postId: ids.post, commentText: 'Güzel' }),
          201,
        );
        const { posts } = await expectOk(await call('moderator', 'GET', '/api/groups/:group/posts'));
        assert.deepEqual([posts[0].likes, posts[0].comments[0].commentText], [[people.muted.id], 'Güzel']);
      },
    },
    {
      name: 'a stranger cannot like a group post',
      who: 'stranger',
      method: 'POST',
      path: '/api/groups/:group/posts/like',
      body: { postId: ':post' },
      status: 403,
    },
    // Saves and reports of group posts: members of the post's group only.
    {
      name: 'a member saves a group post and sees it saved in the home',
      who: 'moderator',
      method: 'POST',
      path: '/api/posts/save',
      body: { postId: ':post', sourceType: 'groupPost', groupId: ':group' },
      status: 200,
      effect: async (body) => {
        assert.equal(body.saved, true);
        const savedFlag = async (who: string) =>
          (await expectOk(await call(who, 'GET', '/api/groups/:group/posts'))).posts.find((p: any) => p._id === ids.post)
            .isSavedByMe;
        assert.deepEqual([await savedFlag('moderator'), await savedFlag('member')], [true, false]);
      },
    },
    {
      name: 'a second save takes it back',
      who: 'moderator',
      method: 'POST',
      path: '/api/posts/save',
      body: { postId: ':post', sourceType: 'groupPost', groupId: ':group' },
      status: 200,
      effect: async (body) => {
        assert.equal(body.saved, false);
        const { posts } = await expectOk(await call('moderator', 'GET', '/api/groups/:group/posts'));
        assert.equal(posts.find((p: any) => p._id === ids.post).isSavedByMe, false);
      },
    },
    {
      name: 'a muted member reports a group post, stored under the post\'s own group',
      who: 'muted',
      method: 'POST',
      path: '/api/posts/report',
      body: { postId: ':post', sourceType: 'groupPost', reportType: 'post', reason: 'spam' },
      status: 201,
      effect: () => {
        const stored = service.db
          .prepare('SELECT source_type, group_id FROM post_reports WHERE post_id = ? AND reporter_id = ?')
          .all(ids.post, people.muted.id);
        assert.deepEqual(stored, [{ source_type: 'groupPost', group_id: groupId }]);
      },
    },
    ...(['stranger', 'banned'] as const).flatMap((who): Row[] => [
      {
        name: 'a non-member cannot save a group post',
        who,
        method: 'POST',
        path: '/api/posts/save',
        body: { postId: ':post', sourceType: 'groupPost', groupId: ':group' },
        status: 404,
        effect: () => {
          const saves = service.db.prepare('SELECT * FROM group_post_saves WHERE user_id = ?').all(people[who].id);
          assert.deepEqual(saves, []);
        },
      },
      {
        name: 'a non-member cannot report a group post',
        who,
        method: 'POST',
        path: '/api/posts/report',
        body: { postId: ':post', sourceType: 'groupPost', groupId: ':group', reportType: 'post', reason: 'spam' },
        status: 404,
      },
    ]),
    {
      name: 'a group post named under another group is not found',
      who: 'member',
      method: 'POST',
      path: '/api/posts/save',
      body: { postId: ':post', sourceType: 'groupPost', groupId: ':general' },
      status: 404,
    },
    {
      name: 'a story for one role reaches that role and its author only',
      who: 'moderator',
      method: 'POST',
      path: '/api/groups/:group/stories',
      body: { storyText: 'yalnız moderatörler', audienceRoleId: ':mod' },
      status: 201,
      effect: async () => {
        const seen = async (who: string) =>
          (await expectOk(await call(who, 'GET', '/api/groups/:group/stories'))).stories.length;
        assert.deepEqual([await seen('moderator'), await seen('member'), await seen('creator')], [1, 0, 1]);
      },
    },

    // To-do.
    {
      name: 'managing a board needs manage channels',
      who: 'member',
      method: 'POST',
      path: '/api/groups/:group/channels/:board/todo',
      body: { type: 'category', title: 'Yapılacak' },
      status: 403,
    },
    {
      name: 'a manager adds columns and a task',
      who: 'moderator',
      method: 'POST',
      path: '/api/groups/:group/channels/:board/todo',
      body: { type: 'category', title: 'Yapılacak' },
      status: 201,
      effect: async (body) => {
        ids.todo = body.category._id;
        ids.done = (
          await expectOk(
            await call('moderator', 'POST', '/api/groups/:group/channels/:board/todo', {
              type: 'category',
              title: 'Bitti',
            }),
            201,
          )
        ).category._id;
        ids.task = (
          await expectOk(
            await call('moderator', 'POST', '/api/groups/:group/channels/:board/todo', {
              type: 'item',
              title: 'Görev',
              categoryId: ids.todo,
            }),
            201,
          )
        ).item._id;
      },
    },
    {
      name: 'a viewer moves a task to another column',
      who: 'member',
      method: 'PATCH',
      path: '/api/groups/:group/channels/:board/todo',
      body: { items: [{ _id: ':task', position: 0, categoryId: ':done' }] },
      status: 200,
      effect: async () => {
        const board = await expectOk(await call('creator', 'GET', '/api/groups/:group/channels/:board/todo'));
        assert.deepEqual(
          board.todoItems.map((i: any) => [i.categoryId, i.position]),
          [[ids.done, 0]],
        );
      },
    },
    {
      name: 'a viewer toggles a task',
      who: 'member',
      method: 'PATCH',
      path: '/api/groups/:group/channels/:board/todo',
      body: { toggleItem: ':task' },
      status: 200,
    },
    {
      name: 'a viewer renames no column',
      who: 'member',
      method: 'PATCH',
      path: '/api/groups/:group/channels/:board/todo',
      body: { renameCategory: { id: ':todo', title: 'x' } },
      status: 403,
    },
    {
      name: 'a text channel has no board',
      who: 'member',
      method: 'GET',
      path: '/api/groups/:group/channels/:general/todo',
      status: 404,
    },

    // Structure.
    {
      name: 'a plain member creates no channel',
      who: 'member',
      method: 'POST',
      path: '/api/groups/:group/channels',
      body: { channelName: 'x', channelType: 'text' },
      status: 403,
    },
    {
      name: 'manage channels creates one',
      who: 'moderator',
      method: 'POST',
      path: '/api/groups/:group/channels',
      body: { channelName: 'sohbet', channelType: 'voice' },
      status: 201,
    },
    {
      name: 'roles are edited only with manage group',
      who: 'moderator',
      method: 'POST',
      path: '/api/groups/:group/roles',
      body: { roleName: 'x' },
      status: 403,
    },
    {
      name: 'nobody edits their own highest role',
      who: 'moderator',
      method: 'PATCH',
      path: '/api/groups/:group/roles/:mod',
      body: { roleName: 'Admin' },
      status: 403,
    },
    {
      name: 'the default role cannot be deleted',
      who: 'creator',
      method: 'DELETE',
      path: '/api/groups/:group/roles/:everyone',
      status: 403,
    },
    {
      name: 'the default role cannot be moved',
      who: 'creator',
      method: 'PATCH',
      path: '/api/groups/:group/roles/:everyone',
      body: { position: 0 },
      status: 403,
    },
    {
      name: 'manage roles assigns a lower role to a lower member',
      who: 'moderator',
      method: 'POST',
      path: '/api/groups/:group/roles/assign',
      body: { targetUserId: '@spare1', roleId: ':helper' },
      status: 200,
    },
    {
      name: 'but not a role at its own level',
      who: 'moderator',
      method: 'POST',
      path: '/api/groups/:group/roles/assign',
      body: { targetUserId: '@member', roleId: ':mod' },
      status: 403,
    },
    {
      name: 'nor to itself',
      who: 'moderator',
      method: 'POST',
      path: '/api/groups/:group/roles/assign',
      body: { targetUserId: '@moderator', roleId: ':helper' },
      status: 400,
    },
    {
      name: 'the default role stays on every member',
      who: 'moderator',
      method: 'DELETE',
      path: '/api/groups/:group/roles/assign',
      body: { targetUserId: '@member', roleId: ':everyone' },
      status: 403,
    },
    {
      name: 'a plain member assigns nothing',
      who: 'member',
      method: 'POST',
      path: '/api/groups/:group/roles/assign',
      body: { targetUserId: '@muted', roleId: ':helper' },
      status: 403,
    },
    {
      name: 'settings need manage group',
      who: 'moderator',
      method: 'PATCH',
      path: '/api/groups/:group',
      body: { groupName: 'x' },
      status: 403,
    },

    // Invitations.
    {
      name: 'every member may invite by default',
      who: 'member',
      method: 'POST',
      path: '/api/groups/:group/invitations',
      body: {},
      status: 201,
      effect: (body) => {
        ids.memberInvitation = body.invitation._id;
        const days = (Date.parse(body.invitation.expiresAt) - Date.now()) / 86_400_000;
        assert.ok(days > 6.9 && days <= 7, String(days));
        assert.equal(body.invitation.usageLimit, undefined);
        assert.match(body.invitation.code, /^[A-Za-z0-9]{10}$/);
      },
    },
    {
      name: 'a member removes no other’s invitation',
      who: 'muted',
      method: 'DELETE',
      path: '/api/groups/:group/invitations',
      body: { invitationId: ':memberInvitation' },
      status: 403,
    },
    {
      name: 'manage group removes any',
      who: 'creator',
      method: 'DELETE',
      path: '/api/groups/:group/invitations',
      body: { invitationId: ':memberInvitation' },
      status: 200,
    },

    // Moderation: only below the actor, never the creator.
    {
      name: 'kicking needs the flag',
      who: 'member',
      method: 'POST',
      path: '/api/groups/:group/kick',
      body: { targetUserId: '@spare1' },
      status: 403,
    },
    {
      name: 'nobody acts on the creator',
      who: 'moderator',
      method: 'POST',
      path: '/api/groups/:group/kick',
      body: { targetUserId: '@creator' },
      status: 403,
    },
    {
      name: 'nor on itself',
      who: 'moderator',
      method: 'POST',
      path: '/api/groups/:group/mute',
      body: { targetUserId: '@moderator', duration: 60 },
      status: 400,
    },
    {
      name: 'a moderator kicks a member below',
      who: 'moderator',
      method: 'POST',
      path: '/api/groups/:group/kick',
      body: { targetUserId: '@spare1' },
      status: 200,
      effect: async () => {
        assert.equal((await call('spare1', 'GET', '/api/groups/:group/channels/:general')).status, 403);
        await join('spare1');
      },
    },
    {
      name: 'a ban refuses joining again',
      who: 'moderator',
      method: 'POST',
      path: '/api/groups/:group/ban',
      body: { targetUserId: '@spare2' },
      status: 200,
      effect: async () => {
        const again = await call('spare2', 'POST', '/api/groups/:group/join', {});
        assert.deepEqual([again.status, again.body.message], [403, 'Bu gruptan yasaklandın']);
      },
    },
    {
      name: 'the creator cannot leave',
      who: 'creator',
      method: 'POST',
      path: '/api/groups/:group/leave',
      body: {},
      status: 403,
    },
    {
      name: 'only the creator deletes the group',
      who: 'moderator',
      method: 'DELETE',
      path: '/api/groups/:group',
      status: 403,
    },
  ];

  for (const row of rows) {
    test(`${row.who}: ${row.name}`, async () => {
      const body = JSON.parse(
        JSON.stringify(row.body ?? null).replace(/"([:@])(\w+)"/g, (_, sign: string, name: string) =>
          JSON.stringify(sign === '@' ? people[name].id : ids[name]),
        ),
      );
      const answer = await call(row.who, row.method, row.path, row.body === undefined ? undefined : body);
      assert.equal(answer.status, row.status, JSON.stringify(answer.body));
      if (row.status >= 400) {
        assert.equal(answer.body.success, false);
        // Group refusals carry a Turkish `message`; the post routes answer with their own `error`.
        assert.equal(typeof answer.body[row.path.startsWith('/api/groups') ? 'message' : 'error'], 'string');
      }
      await row.effect?.(answer.body);
    });
  }
});

describe('saved group posts', () => {
  test('"Kayıtlılar" lists saved group posts beside feed posts while the reader is a member', async () => {
    const { group } = await expectOk(await call('creator', 'POST', '/api/groups', { groupName: 'Kayıt' }), 201);
    const at = (path: string) => path.replace(':saving', group._id);
    for (const who of ['spare1', 'spare2']) await expectOk(await call(who, 'POST', at('/api/groups/:saving/join'), {}));
    const posted = await expectOk(
      await call('creator', 'POST', at('/api/groups/:saving/posts'), { postText: 'Grup gönderisi' }),
      201,
    );
    const postId = posted.post._id;
    await expectOk(await call('spare2', 'POST', at('/api/groups/:saving/posts/like'), { postId }));
    await expectOk(
      await call('spare2', 'POST', at('/api/groups/:saving/posts/comment'), { postId, commentText: 'Harika' }),
      201,
    );
    const feedPost = await expectOk(
      await call('creator', 'POST', '/api/posts', {
        postText: 'Akış gönderisi',
        postMedia: [],
        whoCanSee: 'public',
        showLikeCount: true,
        showLikedUsers: true,
      }),
      201,
    );
    const save = (who: string, body: object) => call(who, 'POST', '/api/posts/save', body);
    const groupSave = { postId, sourceType: 'groupPost', groupId: group._id };
    for (const who of ['spare1', 'spare2']) {
      await expectOk(await save(who, { postId: feedPost.post._id }));
      await expectOk(await save(who, groupSave));
    }
    const saved = async (who: string) => (await expectOk(await call(who, 'GET', '/api/posts/saved'))).posts;

    // Shaped like a feed post, last saved first.
    const [first, second] = await saved('spare1');
    assert.equal(second._id, feedPost.post._id);
    assert.deepEqual(
      {
        _id: first._id,
        postText: first.postText,
        isGroupPost: first.isGroupPost,
        groupId: first.groupId,
        group: first.group,
        author: first.createdBy._id,
        likes: first.likes,
        comment: first.comments[0].commentText,
        commenter: first.comments[0].commenterId._id,
        isSavedByMe: first.isSavedByMe,
      },
      {
        _id: postId,
        postText: 'Grup gönderisi',
        isGroupPost: true,
        groupId: group._id,
        group: { _id: group._id, groupName: 'Kayıt', groupImage: null },
        author: people.creator.id,
        likes: [people.spare2.id],
        comment: 'Harika',
        commenter: people.spare2.id,
        isSavedByMe: true,
      },
    );

    // Unsaving from the list takes it out.
    assert.equal((await expectOk(await save('spare1', groupSave))).saved, false);
    assert.deepEqual(
      (await saved('spare1')).map((p: any) => p._id),
      [feedPost.post._id],
    );

    // A former member, by leaving or by a kick, no longer gets it; the feed post stays.
    await expectOk(await save('spare1', groupSave));
    await expectOk(await call('spare1', 'POST', at('/api/groups/:saving/leave'), {}));
    await expectOk(await call('creator', 'POST', at('/api/groups/:saving/kick'), { targetUserId: people.spare2.id }));
    for (const who of ['spare1', 'spare2']) {
      assert.deepEqual(
        (await saved(who)).map((p: any) => p._id),
        [feedPost.post._id],
        who,
      );
    }
    // Back in the group, the kept save shows again.
    await expectOk(await call('spare1', 'POST', at('/api/groups/:saving/join'), {}));
    assert.deepEqual(
      (await saved('spare1')).map((p: any) => p._id),
      [postId, feedPost.post._id],
    );
  });
});

describe('invitations', () => {
  test('a code joins a closed group once per use; expired and used-up codes answer success false', async () => {
    const closed = (
      await expectOk(await call('creator', 'POST', '/api/groups', { groupName: 'Kapalı', isOpen: false }), 201)
    ).group._id;
    const path = `/api/groups/${closed}`;
    assert.equal(
      (await service.request('POST', `${path}/join`, { token: people.stranger.token, body: {} })).status,
      404,
    );
    const once = await expectOk(
      await service.request('POST', `${path}/invitations`, { token: people.creator.token, body: { usageLimit: 1 } }),
      201,
    );
    const code = once.invitation.code;
    const look = await expectOk(
      await service.request('GET', `/api/groups/invite/${code}`, { token: people.stranger.token }),
    );
    assert.deepEqual([look.success, look.alreadyMember, look.group.groupName], [true, false, 'Kapalı']);
    const joined = await expectOk(
      await service.request('POST', `/api/groups/invite/${code}`, { token: people.stranger.token, body: {} }),
    );
    assert.equal(joined.success, true);
    const used = await expectOk(
      await service.request('POST', `/api/groups/invite/${code}`, { token: people.member.token, body: {} }),
    );
    assert.deepEqual([used.success, used.reason], [false, 'used-up']);
    const member = await expectOk(
      await service.request('GET', `/api/groups/invite/${code}`, { token: people.stranger.token }),
    );
    assert.equal(member.alreadyMember, true);

    const expiring = await expectOk(
      await service.request('POST', `${path}/invitations`, {
        token: people.creator.token,
        body: { expiresInSeconds: 60 },
      }),
      201,
    );
    service.db
      .prepare('UPDATE group_invitations SET expires_at = ? WHERE id = ?')
      .run(new Date(Date.now() - 1000).toISOString(), expiring.invitation._id);
    const expired = await expectOk(
      await service.request('POST', `/api/groups/invite/${expiring.invitation.code}`, {
        token: people.member.token,
        body: {},
      }),
    );
    assert.deepEqual([expired.success, expired.reason], [false, 'expired']);
    assert.equal(
      (await service.request('GET', '/api/groups/invite/unknowncode', { token: people.member.token })).status,
      404,
    );
  });

  test('a banned user cannot come back with a code', async () => {
    const { invitation } = await expectOk(await call('creator', 'POST', '/api/groups/:group/invitations', {}), 201);
    const answer = await service.request('POST', `/api/groups/invite/${invitation.code}`, {
      token: people.banned.token,
      body: {},
    });
    assert.equal(answer.status, 403);
    const look = await expectOk(
      await service.request('GET', `/api/groups/invite/${invitation.code}`, { token: people.banned.token }),
    );
    assert.deepEqual([look.success, look.reason], [false, 'banned']);
    assert.equal((await call('banned', 'GET', '/api/groups/:group/channels/:general')).status, 403);
  });
});

describe('uploads and view-once', () => {
  test('group files reach members only; over 50 MB is refused', async () => {
    const form = new FormData();
    form.append('type', 'content');
    form.append('file', new Blob([Buffer.from('merhaba dosya')], { type: 'text/plain' }), 'not.txt');
    const response = await fetch(`${service.url}/api/groups/${groupId}/upload`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${people.member.token}` },
      body: form,
    });
    assert.equal(response.status, 201);
    const file = (await response.json()) as { fileUrl: string; fileSize: number; fileName: string };
    assert.deepEqual([file.fileSize, file.fileName], [13, 'not.txt']);
    const fetchAs = (who: string) =>
      service.request('GET', `/api/stories/media?fileName=${encodeURIComponent(file.fileUrl)}`, {
        token: people[who].token,
      });
    // Not carried by any message yet: its uploader's alone.
    assert.equal((await fetchAs('muted')).status, 404);
    assert.equal((await fetchAs('stranger')).status, 404);

    const sent = await expectOk(
      await call('member', 'POST', '/api/groups/:group/channels/:general/messages', {
        content: 'bak',
        fileUrl: file.fileUrl,
        fileName: 'not.txt',
        fileSize: 13,
        mimeType: 'text/plain',
        messageType: 'file',
      }),
      201,
    );
    assert.equal(sent.data.fileUrl, file.fileUrl);
    assert.equal((await fetchAs('muted')).status, 200);
    assert.equal((await fetchAs('stranger')).status, 404);

    const big = new FormData();
    big.append('file', new Blob([new Uint8Array(52_428_801)]), 'big.bin');
    const refused = await fetch(`${service.url}/api/groups/${groupId}/upload`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${people.member.token}` },
      body: big,
    });
    assert.equal(refused.status, 413);
  });

  test('view-once content reaches a member only in the answer to their own reveal', async () => {
    const sent = await expectOk(
      await call('creator', 'POST', '/api/groups/:group/channels/:general/messages', {
        content: 'bir kez',
        isSingleUse: true,
      }),
      201,
    );
    const id = sent.data._id;
    const listed = async (who: string) =>
      (await expectOk(await call(who, 'GET', '/api/groups/:group/channels/:general'))).messages.find(
        (m: any) => m._id === id,
      );
    assert.equal((await listed('member')).content, '');
    const reveal = await expectOk(
      await call('member', 'PATCH', '/api/groups/:group/channels/:general/messages', { messageId: id }),
    );
    assert.equal(reveal.data.content, 'bir kez');
    assert.equal(
      (await call('member', 'PATCH', '/api/groups/:group/channels/:general/messages', { messageId: id })).status,
      409,
    );
    const after = await listed('member');
    assert.equal(after.content, '');
    assert.ok(after.viewedAt);
    assert.equal((await listed('moderator')).viewedAt, undefined);
  });

  test('an expired timed message loses its content', async () => {
    const sent = await expectOk(
      await call('member', 'POST', '/api/groups/:group/channels/:general/messages', {
        content: 'kısa ömürlü',
        expiresAt: new Date(Date.now() + 60_000).toISOString(),
      }),
      201,
    );
    service.db
      .prepare('UPDATE group_messages SET expires_at = ? WHERE id = ?')
      .run(new Date(Date.now() - 1).toISOString(), sent.data._id);
    const { messages } = await expectOk(await call('member', 'GET', '/api/groups/:group/channels/:general'));
    const expired = messages.find((m: any) => m._id === sent.data._id);
    assert.deepEqual([expired.content, expired.isExpired], ['', true]);
    const row = service.db.prepare('SELECT content FROM group_messages WHERE id = ?').get(sent.data._id) as {
      content: string;
    };
    assert.equal(row.content, '');
  });
});

describe('bad input', () => {
  const cases: [string, string, unknown, number][] = [
    ['POST', '/api/groups', { groupName: '' }, 400],
    ['POST', '/api/groups', { groupName: 'x'.repeat(101) }, 400],
    ['POST', '/api/groups', [], 400],
    ['GET', '/api/groups/zzz', undefined, 400],
    ['GET', '/api/groups/0123456789abcdef01234567', undefined, 404],
    ['POST', '/api/groups/:group/channels', { channelName: 'x', channelType: 'announcement' }, 400],
    ['PATCH', '/api/groups/:group/channels/:general', { slowMode: 7 }, 400],
    [
      'PATCH',
      '/api/groups/:group/channels/:general',
      { permissions: [{ roleId: '0123456789abcdef01234567', canView: false }] },
      404,
    ],
    ['PATCH', '/api/groups/:group/roles/:helper', { permissions: { manageGroup: 'yes' } }, 400],
    ['PATCH', '/api/groups/:group/roles/:helper', { permissions: { __proto__: true, flyAway: true } }, 400],
    ['PATCH', '/api/groups/:group', { groupImage: 'data:image/png;base64,aGVsbG8=' }, 400],
    ['POST', '/api/groups/:group/mute', { targetUserId: '@member', duration: 0 }, 400],
    ['POST', '/api/groups/:group/channels/:general/messages', { content: '   ' }, 400],
    ['POST', '/api/groups/:group/channels/:general/messages', { content: 'x', expiresAt: '2000-01-01T00:00:00Z' }, 400],
    [
      'POST',
      '/api/groups/:group/channels/:general/messages',
      { messageType: 'file', fileUrl: 'uploads/profiles/a.png' },
      400,
    ],
    [
      'POST',
      '/api/groups/:group/channels/:general/messages',
      { messageType: 'file', fileUrl: 'uploads/groups/none.png' },
      404,
    ],
    [
      'PATCH',
      '/api/groups/:group/channels/:board/todo',
      { items: [{ _id: '0123456789abcdef01234567', position: 0, categoryId: ':todo' }] },
      404,
    ],
    ['PATCH', '/api/groups/:group/channels/:board/todo', { nothing: true }, 400],
  ];
  for (const [method, path, body, status] of cases) {
    test(`${method} ${path} ${JSON.stringify(body) ?? ''} → ${status}`, async () => {
      const before = service.snapshot();
      const resolved =
        body === undefined
          ? undefined
          : JSON.parse(
              JSON.stringify(body).replace(/"([:@])(\w+)"/g, (_, sign: string, name: string) =>
                JSON.stringify(sign === '@' ? people[name].id : ids[name]),
              ),
            );
      const answer = await call('creator', method, path, resolved);
      assert.equal(answer.status, status, JSON.stringify(answer.body));
      assert.equal(typeof answer.body.message, 'string');
      assert.equal(service.snapshot(), before);
    });
  }
});

describe('realtime follows permissions at sending time', () => {
  const quiet = async (socket: Socket) => {
    // Everything emitted to the socket before this round trip has arrived once the answer does.
    const pong = nextEvent(socket, 'pong-response');
    socket.emit('ping-request', { timestamp: Date.now() });
    await pong;
  };

  test('an override hides, and a kick stops, the channel for one of two open views', async () => {
    const channelId = (
      await expectOk(
        await call('creator', 'POST', '/api/groups/:group/channels', { channelName: 'canlı', channelType: 'text' }),
        201,
      )
    ).channel._id;
    await expectOk(
      await call('creator', 'POST', '/api/groups/:group/roles/assign', {
        targetUserId: people.member.id,
        roleId: ids.helper,
      }),
    );
    const { socket: a } = await service.signedInSocket(people.member.token);
    const { socket: b } = await service.signedInSocket(people.muted.token);
    for (const socket of [a, b]) {
      const ack = await socket.timeout(5000).emitWithAck('channel-join', { groupId, channelId });
      assert.deepEqual(ack, { ok: true });
    }
    const received: { a: string[]; b: string[] } = { a: [], b: [] };
    for (const [name, socket] of [
      ['a', a],
      ['b', b],
    ] as const) {
      for (const event of ['channel-message', 'group-channel-message', 'channel-activity', 'channel-message-updated']) {
        socket.on(event, (payload: any) =>
          received[name].push(`${event}:${payload.message?._id ?? payload.messageId}`),
        );
      }
    }
    const send = async (content: string) =>
      (
        await expectOk(
          await call('creator', 'POST', `/api/groups/:group/channels/${channelId}/messages`, { content }),
          201,
        )
      ).data._id;

    const first = await send('herkese');
    await Promise.all([quiet(a), quiet(b)]);
    assert.ok(received.a.includes(`channel-message:${first}`) && received.b.includes(`channel-message:${first}`));

    await expectOk(
      await call('creator', 'PATCH', `/api/groups/:group/channels/${channelId}/permissions`, {
        permissions: [
          { roleId: ids.everyone, canView: false },
          { roleId: ids.helper, canView: true },
        ],
      }),
    );
    received.a.length = 0;
    received.b.length = 0;
    const second = await send('yalnız yardımcılar');
    await Promise.all([quiet(a), quiet(b)]);
    assert.deepEqual(
      received.a.sort(),
      [`channel-activity:${second}`, `channel-message:${second}`, `group-channel-message:${second}`].sort(),
    );
    assert.equal(received.b.length, 0, received.b.join());
    const rejoin = await b.timeout(5000).emitWithAck('channel-join', { groupId, channelId });
    assert.equal(rejoin.ok, false);

    await expectOk(
      await call('creator', 'PATCH', `/api/groups/:group/channels/${channelId}/permissions`, { permissions: [] }),
    );
    const removed = nextEvent(a, 'group-updated');
    await expectOk(await call('creator', 'POST', '/api/groups/:group/kick', { targetUserId: people.member.id }));
    await removed;
    received.a.length = 0;
    const third = await send('kalanlara');
    await Promise.all([quiet(a), quiet(b)]);
    assert.equal(received.a.length, 0, received.a.join());
    assert.ok(received.b.includes(`group-channel-message:${third}`));
    await join('member');
  });

  test('"friendsAndGroups" shows co-members online, not strangers', async () => {
    await service.signedInSocket(people.creator.token);
    const { online: ofMember } = await service.signedInSocket(people.member.token);
    const { online: ofStranger } = await service.signedInSocket(people.banned.token);
    assert.ok(ofMember.some((entry) => entry.userId === people.creator.id));
    assert.ok(!ofStranger.some((entry) => entry.userId === people.creator.id));
  });

  test('a non-member joins no group room', async () => {
    const { socket } = await service.signedInSocket(people.stranger.token);
    const ack = await socket.timeout(5000).emitWithAck('group-join', { groupId });
    assert.equal(ack.ok, false);
  });
});
