import { describe, expect, it } from 'vitest';
import { channelOf, categoryOf } from '../model';
import { channelDrop, treeSections, unreadBadge } from './tree';

const ch = (id: string, channelType: string, position: number, categoryId?: string) =>
  channelOf({ _id: id, channelName: id, channelType, position, categoryId });

describe('channel tree', () => {
  it('sorts by type rank then position; announcements with text; unknown category is loose', () => {
    const sections = treeSections(
      [
        ch('v', 'voice', 0),
        ch('t2', 'text', 2),
        ch('a', 'announcement', 1),
        ch('d', 'todo', 0),
        ch('x', 'text', 0, 'gone'),
        ch('c1', 'text', 0, 'cat'),
      ],
      [categoryOf({ _id: 'cat', categoryName: 'K', position: 0 })],
    );
    expect(sections.map((s) => s.categoryId)).toEqual(['', 'cat']);
    expect(sections[0].lists.text.map((c) => c._id)).toEqual(['x', 'a', 't2']);
    expect(sections[0].lists.todo.map((c) => c._id)).toEqual(['d']);
    expect(sections[0].lists.voice.map((c) => c._id)).toEqual(['v']);
    expect(sections[1].lists.text.map((c) => c._id)).toEqual(['c1']);
  });

  it.each([
    [
      'other type group',
      'text',
      '',
      0,
      { categoryId: '', group: 'voice', index: 0 },
      { kind: 'none' },
    ],
    ['same place', 'text', '', 1, { categoryId: '', group: 'text', index: 1 }, { kind: 'none' }],
    [
      'own list',
      'announcement',
      '',
      0,
      { categoryId: '', group: 'text', index: 2 },
      { kind: 'reorder', position: 2 },
    ],
    [
      'another section',
      'todo',
      '',
      0,
      { categoryId: 'c', group: 'todo', index: 0 },
      { kind: 'move', categoryId: 'c' },
    ],
    [
      'back to uncategorised',
      'voice',
      'c',
      0,
      { categoryId: '', group: 'voice', index: 3 },
      { kind: 'move', categoryId: null },
    ],
  ] as const)('drop: %s', (_name, type, from, fromIndex, to, expected) => {
    expect(channelDrop(ch('x', type, 0), from, fromIndex, to)).toEqual(expected);
  });

  it.each([
    [0, ''],
    [1, '1'],
    [99, '99'],
    [100, '99+'],
  ])('unread badge %i', (count, shown) => {
    expect(unreadBadge(count)).toBe(shown);
  });
});
