import { describe, expect, it } from 'vitest';
import type { GroupMember } from '../model';
import { sameMemberView } from './members';

const entry = (): GroupMember => ({
  _id: 'm1',
  memberID: { _id: 'u1', name: 'Ayla', profileImage: 'uploads/a.png', status: 'Burada' },
  nickname: 'ay',
  joinedAt: '2026-01-01T00:00:00.000Z',
  roles: ['everyone'],
});

describe('a member row after a group reload', () => {
  it('skips re-rendering when a fresh copy shows the same', () => {
    expect(sameMemberView(entry(), entry())).toBe(true);
    // Roles are shown by the list's grouping, not by the row.
    expect(sameMemberView(entry(), { ...entry(), roles: ['everyone', 'mod'] })).toBe(true);
  });

  it.each<[string, (m: GroupMember) => GroupMember]>([
    ['name', (m) => ({ ...m, memberID: { ...m.memberID, name: 'Bora' } })],
    ['picture', (m) => ({ ...m, memberID: { ...m.memberID, profileImage: 'uploads/b.png' } })],
    ['status', (m) => ({ ...m, memberID: { ...m.memberID, status: undefined } })],
    ['nickname', (m) => ({ ...m, nickname: undefined })],
    ['join date', (m) => ({ ...m, joinedAt: '2026-02-01T00:00:00.000Z' })],
    ['user', (m) => ({ ...m, memberID: { ...m.memberID, _id: 'u2' } })],
  ])('re-renders when the %s changed', (_, change) => {
    expect(sameMemberView(entry(), change(entry()))).toBe(false);
  });
});
