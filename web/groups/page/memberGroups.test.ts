import { describe, expect, it } from 'vitest';
import type { GroupMember, GroupRole } from '../model';
import { memberGroups } from './memberGroups';

const role = (id: string, position?: number): GroupRole => ({
  _id: id,
  roleName: id,
  roleColor: '#123456',
  permissions: {},
  isDefault: id === 'everyone',
  ...(position === undefined ? {} : { position }),
});
const member = (name: string, roles: string[]): GroupMember => ({
  _id: `m-${name}`,
  memberID: { _id: name, name },
  roles,
});

describe('member list grouped by highest role', () => {
  const roles = [role('everyone', 5), role('mod', 1), role('admin', 0), role('vague')];
  it.each([
    ['two roles: listed once, under the lower position', ['everyone', 'mod'], 'mod'],
    ['unknown ids dropped', ['ghost', 'everyone'], 'everyone'],
    ['no known role: the last group', ['ghost'], ''],
    ['no role at all', [], ''],
    ['a role without position ranks as 999', ['vague', 'everyone'], 'everyone'],
  ])('%s', (_name, memberRoles, expectedKey) => {
    const groups = memberGroups([member('a', memberRoles)], roles);
    expect(groups).toHaveLength(1);
    expect(groups[0].key).toBe(expectedKey);
    if (expectedKey === '') expect(groups[0]).toMatchObject({ name: 'Üyeler', color: '#9CA3AF' });
  });

  it('orders groups by position with the role-less group last', () => {
    const groups = memberGroups(
      [member('a', []), member('b', ['everyone']), member('c', ['admin']), member('d', ['vague'])],
      roles,
    );
    expect(groups.map((g) => g.key)).toEqual(['admin', 'everyone', 'vague', '']);
  });
});
