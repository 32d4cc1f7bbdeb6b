// The permission rules as tables over small snapshots: the order in which channel visibility is
// decided, the fallbacks of the channel rights, mutes, and who outranks whom.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import type { ChannelPermissionOverride } from '@velmora/contract';
import {
  canViewChannel,
  channelRights,
  groupPermissions,
  outranks,
  roleBelow,
  type CategorySnapshot,
  type GroupSnapshot,
  type MemberSnapshot,
} from '../src/groups/permissions';

const NOW = Date.parse('2030-01-01T00:00:00Z');

const group: GroupSnapshot = {
  creatorId: 'creator',
  roles: [
    { id: 'admin', position: 0, permissions: { manageGroup: true }, isDefault: false },
    {
      id: 'mod',
      position: 1,
      permissions: { kickMembers: true, manageMessages: true },
      isDefault: false,
    },
    { id: 'helper', position: 2, permissions: { pinMessages: true }, isDefault: false },
    {
      id: 'everyone',
      position: 3,
      permissions: { sendMessages: true, addReactions: true, useVoice: true, createPosts: true },
      isDefault: true,
    },
  ],
};

const member = (
  userId: string,
  roleIds: string[],
  mutedUntil: number | null = null,
): MemberSnapshot => ({
  userId,
  roleIds,
  mutedUntil,
});

const plain = member('plain', ['everyone']);
const helper = member('helper', ['helper', 'everyone']);
const moderator = member('mod', ['mod', 'everyone']);
const admin = member('admin', ['admin', 'everyone']);
const creator = member('creator', ['everyone']);

describe('channel visibility: the first level that says something decides', () => {
  const category = (
    permissions: CategorySnapshot['permissions'],
    memberOverrides: CategorySnapshot['memberOverrides'] = [],
  ) => ({
    id: 'cat',
    permissions,
    memberOverrides,
  });
  const channel = (permissions: ChannelPermissionOverride[]) => ({
    id: 'ch',
    categoryId: 'cat',
    permissions,
  });

  const cases: [
    string,
    MemberSnapshot | null,
    ChannelPermissionOverride[],
    CategorySnapshot | null,
    boolean,
  ][] = [
    ['nothing set: visible', plain, [], null, true],
    ['non-member: never', null, [], null, false],
    [
      'channel denies the default role',
      plain,
      [{ roleId: 'everyone', canView: false }],
      null,
      false,
    ],
    [
      'allow beats deny on the channel level',
      helper,
      [
        { roleId: 'everyone', canView: false },
        { roleId: 'helper', canView: true },
      ],
      null,
      true,
    ],
    [
      'a channel override without canView says nothing',
      plain,
      [{ roleId: 'everyone', canWrite: false }],
      category([{ roleId: 'everyone', canView: false }]),
      false,
    ],
    [
      'channel allow outranks a category member deny',
      plain,
      [{ roleId: 'everyone', canView: true }],
      category([], [{ userId: 'plain', canView: false }]),
      true,
    ],
    [
      'category member override before its role overrides',
      plain,
      [],
      category([{ roleId: 'everyone', canView: false }], [{ userId: 'plain', canView: true }]),
      true,
    ],
    [
      'category member deny hides from that member only',
      plain,
      [],
      category([{ roleId: 'everyone', canView: true }], [{ userId: 'plain', canView: false }]),
      false,
    ],
    [
      'another member’s override does not apply',
      helper,
      [],
      category([], [{ userId: 'plain', canView: false }]),
      true,
    ],
    ['category role deny', plain, [], category([{ roleId: 'everyone', canView: false }]), false],
    [
      'category: allow beats deny',
      helper,
      [],
      category([
        { roleId: 'everyone', canView: false },
        { roleId: 'helper', canView: true },
      ]),
      true,
    ],
    [
      'an override for a role the member lacks does nothing',
      plain,
      [{ roleId: 'helper', canView: false }],
      null,
      true,
    ],
    ['the creator passes', creator, [{ roleId: 'everyone', canView: false }], null, true],
    [
      'manageGroup passes',
      admin,
      [
        { roleId: 'everyone', canView: false },
        { roleId: 'admin', canView: false },
      ],
      null,
      true,
    ],
  ];
  for (const [name, who, overrides, cat, expected] of cases) {
    test(name, () => assert.equal(canViewChannel(group, who, channel(overrides), cat), expected));
  }
});

describe('channel rights', () => {
  const channel = (permissions: ChannelPermissionOverride[]) => ({
    id: 'ch',
    categoryId: null,
    permissions,
  });
  const cases: [
    string,
    MemberSnapshot,
    ChannelPermissionOverride[],
    Partial<Record<string, boolean>>,
  ][] = [
    [
      'group flags apply without overrides',
      plain,
      [],
      { canWrite: true, canManageMessages: false, canConnect: true, canSpeak: true },
    ],
    ['moderator manages messages', moderator, [], { canManageMessages: true }],
    [
      'override denies writing',
      plain,
      [{ roleId: 'everyone', canWrite: false }],
      { canWrite: false, canView: true },
    ],
    [
      'override grants managing',
      plain,
      [{ roleId: 'everyone', canManageMessages: true }],
      { canManageMessages: true },
    ],
    [
      'override denies connecting but not speaking',
      plain,
      [{ roleId: 'everyone', canConnect: false }],
      { canConnect: false, canSpeak: true },
    ],
    [
      'no view, no other right',
      plain,
      [{ roleId: 'everyone', canView: false, canWrite: true }],
      { canView: false, canWrite: false, canConnect: false },
    ],
    [
      'a mute stops writing even against an allow',
      member('m', ['everyone'], NOW + 1000),
      [{ roleId: 'everyone', canWrite: true }],
      { canWrite: false, canConnect: true },
    ],
    ['an ended mute stops nothing', member('m', ['everyone'], NOW - 1), [], { canWrite: true }],
    [
      'manageGroup overrides a deny',
      admin,
      [
        { roleId: 'everyone', canWrite: false },
        { roleId: 'admin', canWrite: false },
      ],
      { canWrite: true },
    ],
  ];
  for (const [name, who, overrides, expected] of cases) {
    test(name, () => {
      const rights = channelRights(group, who, channel(overrides), null, NOW);
      for (const [flag, value] of Object.entries(expected))
        assert.equal(rights[flag as keyof typeof rights], value, flag);
    });
  }
});

describe('group permissions', () => {
  test('the OR over the roles; a mute removes sending and posting only', () => {
    const both = groupPermissions(group, member('x', ['mod', 'helper', 'everyone']), NOW);
    assert.equal(both.kickMembers && both.pinMessages && both.sendMessages, true);
    assert.equal(both.banMembers, false);
    const muted = groupPermissions(group, member('x', ['everyone'], NOW + 60_000), NOW);
    assert.deepEqual(
      [muted.sendMessages, muted.createPosts, muted.addReactions, muted.useVoice],
      [false, false, true, true],
    );
  });
  test('the creator and manageGroup holders have every flag; non-members none', () => {
    assert.ok(Object.values(groupPermissions(group, creator, NOW)).every(Boolean));
    assert.ok(Object.values(groupPermissions(group, admin, NOW)).every(Boolean));
    assert.ok(Object.values(groupPermissions(group, null, NOW)).every((v) => v === false));
  });
  test('unknown role ids grant nothing', () => {
    assert.equal(groupPermissions(group, member('x', ['gone']), NOW).sendMessages, false);
  });
});

describe('rank', () => {
  const cases: [string, MemberSnapshot, MemberSnapshot, boolean][] = [
    ['moderator over a plain member', moderator, plain, true],
    ['plain member not over a moderator', plain, moderator, false],
    ['equal highest roles: neither', member('a', ['mod', 'everyone']), moderator, false],
    ['nobody over the creator, not even an administrator', admin, creator, false],
    ['the creator over an administrator', creator, admin, true],
    ['nobody over themself', moderator, moderator, false],
    [
      'the highest of several roles counts',
      member('a', ['helper', 'admin', 'everyone']),
      moderator,
      true,
    ],
  ];
  for (const [name, actor, target, expected] of cases)
    test(name, () => assert.equal(outranks(group, actor, target), expected));

  test('roles below the actor only', () => {
    const [adminRole, modRole, helperRole] = group.roles;
    assert.equal(roleBelow(group, moderator, modRole), false);
    assert.equal(roleBelow(group, moderator, helperRole), true);
    assert.equal(roleBelow(group, moderator, adminRole), false);
    assert.equal(roleBelow(group, creator, adminRole), true);
  });
});
