import { describe, expect, it } from 'vitest';
import { filterFriends, type FriendTab } from './friendFilter';
import { syncedRelationship, type RelationshipContext } from './relationship';
import type { Relationship } from './socialApi';
import { searchOutcomeOf, searchQuery } from './userSearch';

describe('relationship shown on a profile', () => {
  const ctx = (lists: Partial<Record<'friends' | 'received' | 'sent', string[]>>) =>
    ({
      viewedId: 'v',
      friendIds: new Set(lists.friends ?? []),
      receivedIds: new Set(lists.received ?? []),
      sentIds: new Set(lists.sent ?? []),
    }) satisfies RelationshipContext;

  const cases: Array<[string, Relationship, RelationshipContext, Relationship]> = [
    ['friend removed elsewhere', 'friend', ctx({}), 'none'],
    ['friend still listed', 'friend', ctx({ friends: ['v'] }), 'friend'],
    ['blocked stays blocked', 'blocked', ctx({ received: ['v'] }), 'blocked'],
    ['a request arrives', 'none', ctx({ received: ['v'] }), 'pending-received'],
    [
      'a request arrives while ours is pending',
      'pending-sent',
      ctx({ received: ['v'] }),
      'pending-received',
    ],
    ['received request accepted elsewhere', 'pending-received', ctx({ friends: ['v'] }), 'friend'],
    ['received request withdrawn', 'pending-received', ctx({}), 'none'],
    ['sent request accepted', 'pending-sent', ctx({ friends: ['v'] }), 'friend'],
    ['sent request rejected', 'pending-sent', ctx({}), 'none'],
    ['sent request still pending', 'pending-sent', ctx({ sent: ['v'] }), 'pending-sent'],
    ['nothing happened', 'none', ctx({ friends: ['other'] }), 'none'],
  ];
  it.each(cases)('%s', (_name, shown, context, expected) => {
    expect(syncedRelationship(shown, context)).toBe(expected);
  });
});

describe('friend list filter', () => {
  const friends = [
    { id: '1', name: 'Işık Yılmaz', email: '' },
    { id: '2', name: 'Irene Stone', email: '' },
    { id: '3', name: 'Ayla Kaya', email: '' },
  ];
  const online = ['1', '3'];
  const cases: Array<[FriendTab, string, string[]]> = [
    ['all', '', ['1', '2', '3']],
    ['online', '', ['1', '3']],
    ['offline', '', ['2']],
    ['all', 'KAYA', ['3']],
    ['all', 'ışık', ['1']],
    ['all', 'irene', ['2']],
    ['offline', 'ayla', []],
    ['online', '  ay ', ['3']],
  ];
  it.each(cases)('tab %s, text %j', (tab, text, ids) => {
    expect(filterFriends(friends, online, tab, text).map((f) => f.id)).toEqual(ids);
  });
});

describe('user search', () => {
  it.each([
    ['ab', null],
    ['  ab  ', null],
    ['abc', 'abc'],
    ['  ali veli ', 'ali veli'],
  ])('query of %j', (text, query) => {
    expect(searchQuery(text)).toBe(query);
  });

  const users = [
    { _id: 'a', name: 'Ayla', profileImage: 'uploads/a.png' },
    { id: 'b', name: '', picture: 'https://x/b.png' },
    { _id: 'c', name: 'Blocked', isBlocked: true },
    { _id: 'me', name: 'Ben' },
    { name: 'No id' },
    null,
  ];
  it.each([
    [
      'lists users except blocked, self and id-less ones',
      200,
      { success: true, users },
      {
        users: [
          { id: 'a', name: 'Ayla', profileImage: 'uploads/a.png' },
          { id: 'b', name: 'İsimsiz', profileImage: 'https://x/b.png' },
        ],
      },
    ],
    ['no body', 200, '', { error: 'Arama başarısız' }],
    ['no users list', 200, { success: true }, { error: 'Arama başarısız' }],
    ['body error', 200, { success: false, error: 'q too short' }, { error: 'q too short' }],
    ['other status', 204, { success: true, users: [] }, { error: 'Arama başarısız' }],
  ])('%s', (_name, status, body, outcome) => {
    expect(searchOutcomeOf(status, body, 'me')).toEqual(outcome);
  });
});
