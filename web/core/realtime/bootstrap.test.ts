import { describe, expect, it } from 'vitest';
import { userWithProfile } from './bootstrap';

describe('profile answer', () => {
  const user = { _id: 'u1', name: 'Ayşe', profileImage: 'uploads/a.png', picture: 'g.png' };
  const cases: Array<[string, unknown, Record<string, unknown> | null]> = [
    ['same values change nothing', { user: { ...user } }, null],
    ['null image clears it', { user: { profileImage: null } }, { profileImage: undefined }],
    ['empty picture is taken as it is', { picture: '' }, { picture: '' }],
    ['new name is taken', { user: { name: 'Ayşe Y' } }, { name: 'Ayşe Y' }],
    ['empty name is ignored', { user: { name: '' } }, null],
    ['absent members are kept', { user: { email: 'x' } }, null],
  ];
  it.each(cases)('%s', (_name, body, change) => {
    const result = userWithProfile(user, body);
    expect(result).toEqual(change === null ? null : { ...user, ...change });
  });
});
