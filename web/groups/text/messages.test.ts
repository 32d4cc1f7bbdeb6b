import { describe, expect, it } from 'vitest';
import {
  applyReactionChange,
  countsAsUnread,
  filesTooLarge,
  isCompact,
  messageOf,
  notifiesChannelMessage,
  prependPage,
  readMark,
  type ChannelScreen,
} from './messages';

const msg = (id: string, sender = 'u', createdAt = '2026-01-01T10:00:00Z', extra = {}) =>
  messageOf({ _id: id, sender: { _id: sender, name: sender }, content: id, createdAt, ...extra });

describe('paging back', () => {
  it('puts the older page in front and drops messages already listed', () => {
    const current = [msg('3'), msg('4')];
    expect(prependPage(current, [msg('1'), msg('2'), msg('3')]).map((m) => m._id)).toEqual([
      '1',
      '2',
      '3',
      '4',
    ]);
  });
});

describe('reaction changes', () => {
  const reactions = (m: ReturnType<typeof msg>) => m.raw.reactions;
  const base = () => [
    msg('1', 'u', undefined, { reactions: [{ emoji: '👍', users: ['a'] }, { emoji: '🔥', users: ['b'] }] }),
    msg('2'),
  ];
  it.each([
    ['a second user joins an emoji', { emoji: '👍', userId: 'b', added: true }, [{ emoji: '👍', users: ['a', 'b'] }, { emoji: '🔥', users: ['b'] }]],
    ['a repeated add changes nothing', { emoji: '👍', userId: 'a', added: true }, [{ emoji: '👍', users: ['a'] }, { emoji: '🔥', users: ['b'] }]],
    ['a new emoji comes last', { emoji: '🎉', userId: 'a', added: true }, [{ emoji: '👍', users: ['a'] }, { emoji: '🔥', users: ['b'] }, { emoji: '🎉', users: ['a'] }]],
    ['the last holder takes it back: the chip goes', { emoji: '🔥', userId: 'b', added: false }, [{ emoji: '👍', users: ['a'] }]],
    ['taking back what one never gave changes nothing', { emoji: '👍', userId: 'z', added: false }, [{ emoji: '👍', users: ['a'] }, { emoji: '🔥', users: ['b'] }]],
  ])('%s', (_, change, expected) => {
    const [first, second] = applyReactionChange(base(), { messageId: '1', ...change });
    expect(reactions(first)).toEqual(expected);
    expect(reactions(second)).toBeUndefined();
  });

  it('a message without reactions gets its first', () => {
    const [, second] = applyReactionChange(base(), { messageId: '2', emoji: '❤️', userId: 'a', added: true });
    expect(reactions(second)).toEqual([{ emoji: '❤️', users: ['a'] }]);
  });
});

describe('message display', () => {
  it.each([
    ['4 minutes apart: compact', 'u', '2026-01-01T10:04:00Z', true],
    ['6 minutes apart: header', 'u', '2026-01-01T10:06:00Z', false],
    ['another sender', 'v', '2026-01-01T10:01:00Z', false],
  ])('%s', (_name, sender, at, compact) => {
    expect(isCompact(msg('1'), msg('2', sender, at))).toBe(compact);
  });

  it.each([
    ['own, one reader', 'me', { readBy: [{ userId: 'x' }] }, 'Görüldü'],
    ['own, three readers', 'me', { readCount: 3 }, '3 kişi gördü'],
    ['own, no readers', 'me', {}, ''],
    ['own view-once', 'me', { readCount: 2, isSingleUse: true }, ''],
    ["someone else's", 'x', { readCount: 2 }, ''],
  ])('read mark: %s', (_name, sender, extra, mark) => {
    expect(readMark(msg('1', sender, undefined, extra), 'me')).toBe(mark);
  });
});

describe('unread counters and notifications', () => {
  const screen: ChannelScreen = {
    ownId: 'me',
    openChannelId: 'open',
    visible: true,
    panelOpen: false,
  };
  it.each<[string, Partial<ChannelScreen>, string, string, 'all' | 'none', boolean, boolean]>([
    ['own message', {}, 'other', 'me', 'all', false, false],
    ['open and visible channel', {}, 'open', 'x', 'all', false, false],
    ['open channel behind a panel', { panelOpen: true }, 'open', 'x', 'all', true, true],
    ['open channel, window hidden', { visible: false }, 'open', 'x', 'all', true, true],
    ['another channel', {}, 'other', 'x', 'all', true, true],
    ['silenced channel: neither', {}, 'other', 'x', 'none', false, false],
  ])('%s', (_name, change, channel, sender, level, counts, notifies) => {
    const s = { ...screen, ...change };
    expect(countsAsUnread(s, channel, sender, level)).toBe(counts);
    expect(notifiesChannelMessage(s, channel, sender, level)).toBe(notifies);
  });
});

describe('the 50 MB limit', () => {
  it.each([
    ['exactly 50 MB', [52_428_800], false],
    ['one byte more', [52_428_801], true],
    ['two halves that add up to more', [26_214_400, 26_214_401], true],
    ['small files', [10, 20], false],
  ])('%s', (_name, sizes, refused) => {
    expect(filesTooLarge(sizes)).toBe(refused);
  });
});
