import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../core/api';
import { initialFields, useAppStore } from '../core/store';
import { fakeAdapter } from '../core/testing/fakeHttp';
import { aPost } from './fixtures';
import { reportPost, sendComment, sendPostLike, toggleSavePost } from './postsApi';
import { matchesSearch } from './search';
import { sharePost } from './share';
import type { PostRef } from './types';

let service: ReturnType<typeof fakeAdapter>;

beforeEach(() => {
  useAppStore.setState({ ...initialFields(), token: 'tok', apiBaseUrl: 'https://svc.example/' });
  service = fakeAdapter(() => ({ status: 200, data: { success: true } }));
  api.defaults.adapter = service.adapter;
});
afterEach(() => vi.unstubAllGlobals());

const sent = () => service.requests.map((r) => [r.url.replace('https://svc.example', ''), r.body]);

describe('group posts go to their group', () => {
  const group = aPost({
    _id: 'p/1',
    isGroupPost: true,
    groupId: 'g&1',
    group: { _id: 'g&1', groupName: 'Kulüp' },
  });
  const plain = aPost({ _id: 'p/1' });

  it.each([
    [
      'like',
      (p: typeof plain) => sendPostLike(p, true),
      '/api/groups/g%261/posts/like',
      '/api/posts/like',
    ],
    [
      'unlike',
      (p: typeof plain) => sendPostLike(p, false),
      '/api/groups/g%261/posts/like',
      '/api/posts/unlike',
    ],
    [
      'comment',
      (p: typeof plain) => sendComment(p, 'selam'),
      '/api/groups/g%261/posts/comment',
      '/api/posts/comment',
    ],
  ])('%s', async (_name, call, groupPath, plainPath) => {
    await call(group);
    await call(plain);
    expect(sent().map(([url]) => url)).toEqual([groupPath, plainPath]);
  });

  it('names the source when saving and reporting', async () => {
    await toggleSavePost(group);
    await reportPost(group, '  spam  ');
    await toggleSavePost(plain);
    expect(sent()).toEqual([
      ['/api/posts/save', { postId: 'p/1', sourceType: 'groupPost', groupId: 'g&1' }],
      [
        '/api/posts/report',
        {
          postId: 'p/1',
          sourceType: 'groupPost',
          groupId: 'g&1',
          reportType: 'post',
          reason: 'spam',
        },
      ],
      ['/api/posts/save', { postId: 'p/1', sourceType: 'post' }],
    ]);
  });
});

describe('sharePost', () => {
  const cases: Array<[string, PostRef, boolean, unknown]> = [
    [
      'a post, share sheet',
      { _id: 'a b', postText: 'Selam' },
      true,
      {
        title: 'Velmora paylaşımı',
        text: 'Selam',
        url: 'https://svc.example/explore?postId=a%20b',
      },
    ],
    [
      'a post without text, clipboard',
      { _id: 'p1', postText: '' },
      false,
      'Velmora paylaşımı\nhttps://svc.example/explore?postId=p1',
    ],
    [
      'a group post, clipboard, text trimmed',
      {
        _id: 'p1',
        postText: '  Toplantı  ',
        isGroupPost: true,
        groupId: 'g/1',
        group: { groupName: 'Kulüp' },
      },
      false,
      'Toplantı\nhttps://svc.example/groups/g%2F1?postId=p1',
    ],
    [
      'a group post without a name',
      { _id: 'p1', isGroupPost: true, groupId: 'g1' },
      true,
      {
        title: 'Velmora paylaşımı',
        text: 'Velmora paylaşımı',
        url: 'https://svc.example/groups/g1?postId=p1',
      },
    ],
    [
      'a group post without a group id',
      { _id: 'p1', postText: 'x', isGroupPost: true, group: { groupName: 'Kulüp' } },
      true,
      { title: 'Kulüp paylaşımı', text: 'x', url: 'https://svc.example/explore?postId=p1' },
    ],
  ];

  it.each(cases)('%s', async (_label, post, sheet, expected) => {
    const share = vi.fn(async () => undefined);
    const writeText = vi.fn(async () => undefined);
    vi.stubGlobal('navigator', {
      ...navigator,
      share: sheet ? share : undefined,
      clipboard: { writeText },
    });
    await sharePost(post);
    if (sheet) {
      expect(share).toHaveBeenCalledWith(expected);
      expect(writeText).not.toHaveBeenCalled();
    } else {
      expect(writeText).toHaveBeenCalledWith(expected);
    }
  });
});

describe('explore search', () => {
  const post = aPost({
    postText: 'Bugün hava güzel',
    createdBy: { _id: 'a', name: 'İlkay Işık' },
    group: { _id: 'g', groupName: 'ISTANBUL' },
  });
  it.each([
    ['ilkay', true],
    ['İLKAY', true],
    ['ILKAY', true],
    ['ışık', true],
    ['istanbul', true],
    ['HAVA', true],
    ['  güzel ', true],
    ['yağmur', false],
  ])('"%s" finds it: %s', (query, found) => {
    expect(matchesSearch(post, query)).toBe(found);
  });
});
