import { describe, expect, it } from 'vitest';
import { friendListsOf } from './friendLists';

describe('friend lists', () => {
  it('maps every list, with fallbacks for missing members', () => {
    const { friends, lists } = friendListsOf({
      friends: [
        { _id: 'f1', name: 'Ayşe', email: 'a@x', picture: 'g.png', lastSeen: 'T', status: 'away' },
        { id: 7, profileImage: 'uploads/p.png', picture: 'g.png' },
        'not an object',
      ],
      friendRequestsReceived: [{ id: 9, name: 'Can', picture: 'c.png' }],
      friendRequestsSent: [{ _id: 's1', profileImage: 'uploads/s.png', email: 's@x' }],
      blockedUsers: [{ _id: 'b1', name: 'Bora' }],
    });
    expect(friends).toEqual([
      {
        id: 'f1',
        name: 'Ayşe',
        email: 'a@x',
        profileImage: 'g.png',
        lastSeen: 'T',
        status: 'away',
      },
      { id: '7', name: 'İsimsiz', email: '', profileImage: 'uploads/p.png' },
      { id: '', name: 'İsimsiz', email: '' },
    ]);
    expect(lists).toEqual({
      received: [{ _id: '9', name: 'Can', profileImage: 'c.png', picture: 'c.png' }],
      sent: [{ _id: 's1', name: 'İsimsiz', email: 's@x', profileImage: 'uploads/s.png' }],
      blocked: [{ _id: 'b1', name: 'Bora' }],
    });
  });

  it('takes a bare list as the friends and leaves the other lists empty', () => {
    const { friends, lists } = friendListsOf([{ _id: 'f1', name: 'A' }]);
    expect(friends.map((f) => f.id)).toEqual(['f1']);
    expect(lists).toEqual({ received: [], sent: [], blocked: [] });
  });

  it.each([[null], ['text'], [{ friends: 'nope' }]])('survives %j', (body) => {
    expect(friendListsOf(body).friends).toEqual([]);
  });
});
