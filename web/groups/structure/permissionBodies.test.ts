import { describe, expect, it } from 'vitest';
import type { CategoryRoleOverride, ChannelFlag, ChannelOverride, GroupRole } from '../model';
import {
  categoryPermissionsBody,
  categoryPropertiesPermissions,
  channelPermissionsBody,
  channelPropertiesPermissions,
  channelSwitchesOf,
  nextTriState,
  shownChannelFlag,
  type TriState,
} from './permissionBodies';

describe('three-state switch', () => {
  it('returns to inherited after three presses', () => {
    let state: TriState = 'inherit';
    const seen = [];
    for (let i = 0; i < 3; i += 1) seen.push((state = nextTriState(state)));
    expect(seen).toEqual(['allow', 'deny', 'inherit']);
  });
});

describe('permission saves send only what the user set', () => {
  it.each<[string, Parameters<typeof channelPermissionsBody>[0], ChannelOverride[]]>([
    [
      'only "Yaz" set: saved with canView false',
      { r1: { canView: 'inherit', canWrite: 'allow' } },
      [{ roleId: 'r1', canView: false, canWrite: true }],
    ],
    [
      'an allowed view with "Yaz" keeps the view',
      { r1: { canView: 'allow', canWrite: 'deny' } },
      [{ roleId: 'r1', canView: true, canWrite: false }],
    ],
    ['nothing set: no entry', { r1: { canView: 'inherit', canWrite: 'inherit' } }, []],
    [
      'a denied view stays a denial',
      { r1: { canView: 'deny' }, r2: { canSpeak: 'allow', canConnect: 'deny' } },
      [
        { roleId: 'r1', canView: false },
        { roleId: 'r2', canView: false, canSpeak: true, canConnect: false },
      ],
    ],
  ])('channel panel: %s', (_name, switches, body) => {
    expect(channelPermissionsBody(switches)).toEqual(body);
  });

  it('category panel: only set roles', () => {
    expect(categoryPermissionsBody({ a: 'inherit', b: 'deny', c: 'allow' })).toEqual([
      { roleId: 'b', canView: false },
      { roleId: 'c', canView: true },
    ]);
  });

  it('switches start from the stored override', () => {
    const roles = [{ _id: 'r1' }, { _id: 'r2' }] as GroupRole[];
    expect(
      channelSwitchesOf([{ roleId: 'r1', canView: false }], roles, ['canView', 'canWrite']),
    ).toEqual({
      r1: { canView: 'deny', canWrite: 'inherit' },
      r2: { canView: 'inherit', canWrite: 'inherit' },
    });
  });

  const stored: ChannelOverride[] = [
    { roleId: 'everyone', canView: false },
    { roleId: 'mod', canView: true },
  ];
  it.each<[string, Parameters<typeof channelPropertiesPermissions>[1], ChannelOverride[]]>([
    ['no flips (a new description only): the stored overrides unchanged', {}, stored],
    [
      'one flip changes that flag only',
      { mod: { canWrite: false } },
      [
        { roleId: 'everyone', canView: false },
        { roleId: 'mod', canView: true, canWrite: false },
      ],
    ],
    [
      'a role without an override gets only the flipped flag',
      { guest: { canView: false } },
      [...stored, { roleId: 'guest', canView: false }],
    ],
  ])('channel properties: %s', (_name, edits, body) => {
    expect(channelPropertiesPermissions(stored, edits)).toEqual(body);
  });

  it.each<[string, Record<string, boolean>, { roleId: string; canView?: boolean }[]]>([
    ['untouched: stored values only', {}, [{ roleId: 'a', canView: false }]],
    ['changed stored role', { a: true }, [{ roleId: 'a', canView: true }]],
    [
      'newly set role',
      { b: false },
      [
        { roleId: 'a', canView: false },
        { roleId: 'b', canView: false },
      ],
    ],
  ])('category properties: %s', (_name, edits, body) => {
    expect(
      categoryPropertiesPermissions([{ roleId: 'a', canView: false }, { roleId: 'z' }], edits),
    ).toEqual(body);
  });
});

describe('the properties dialog shows what a role may do in the channel', () => {
  const role = (permissions: GroupRole['permissions']): GroupRole => ({
    _id: 'r1',
    roleName: 'r',
    permissions,
    isDefault: false,
  });
  it.each<
    [
      string,
      GroupRole,
      ChannelOverride | undefined,
      CategoryRoleOverride | undefined,
      ChannelFlag,
      boolean,
    ]
  >([
    ['the role cannot send anywhere', role({}), undefined, undefined, 'canWrite', false],
    [
      'the role sends, nothing overrides',
      role({ sendMessages: true }),
      undefined,
      undefined,
      'canWrite',
      true,
    ],
    [
      'the channel denies writing',
      role({ sendMessages: true }),
      { roleId: 'r1', canWrite: false },
      undefined,
      'canWrite',
      false,
    ],
    [
      'the channel hides itself',
      role({ sendMessages: true }),
      { roleId: 'r1', canView: false },
      undefined,
      'canWrite',
      false,
    ],
    [
      'the category hides it',
      role({ sendMessages: true }),
      undefined,
      { roleId: 'r1', canView: false },
      'canView',
      false,
    ],
    [
      'the channel shows what the category hides',
      role({}),
      { roleId: 'r1', canView: true },
      { roleId: 'r1', canView: false },
      'canView',
      true,
    ],
    [
      'voice follows the voice flag',
      role({ useVoice: true }),
      undefined,
      undefined,
      'canSpeak',
      true,
    ],
  ])('%s', (_name, r, stored, category, flag, shown) => {
    expect(shownChannelFlag(r, stored, category, flag)).toBe(shown);
  });
});
