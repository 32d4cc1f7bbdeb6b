import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { api } from '../../core/api';
import { initialFields, useAppStore } from '../../core/store';
import { fakeAdapter, type Reply } from '../../core/testing/fakeHttp';
import { groupOf } from '../model';
import { fakeGroupPage } from '../page/fakeGroupPage';
import { GroupPageContext, type GroupPageValue } from '../page/groupPage';
import { GroupHomeView } from './GroupHomeView';
import { GroupPostCard } from './GroupPostCard';
import { postOf } from './homeApi';

const group = groupOf({
  _id: 'g&1',
  groupName: 'Kulüp',
  members: [{ _id: 'm1', memberID: { _id: 'me', name: 'Ben' }, roles: [] }],
  roles: [],
  channels: [],
  categories: [],
});

const page = (extra: Partial<GroupPageValue> = {}) => fakeGroupPage(group, extra);

let answers: Record<string, (body: unknown) => Reply>;
let service: ReturnType<typeof fakeAdapter>;

beforeEach(() => {
  useAppStore.setState({ ...initialFields(), user: { _id: 'me', name: 'Ben' }, token: 'tok' });
  answers = {};
  service = fakeAdapter((request) => {
    const path = request.url.replace(/^https?:\/\/[^/]+/, '');
    return answers[`${request.method} ${path}`]?.(request.body) ?? { status: 404, data: {} };
  });
  api.defaults.adapter = service.adapter;
});
afterEach(cleanup);

const sent = (path: string) =>
  service.requests.filter((r) => r.url.endsWith(path)).map((r) => r.body);

describe('group post card: saving and reporting name the group post', () => {
  const post = postOf({ _id: 'p1', author: { _id: 'a', name: 'Ali' }, postText: 'Merhaba' });
  const card = () =>
    render(
      <GroupPageContext.Provider value={page()}>
        <GroupPostCard post={post} member />
      </GroupPageContext.Provider>,
    );

  it.each([
    ['the answer says saved', { status: 200, data: { success: true, saved: true } }, 'Kaydedildi'],
    ['the save fails', { status: 500, data: {} }, 'Kaydet'],
  ])('"Kaydet" when %s', async (_label, reply, label) => {
    answers['POST /api/posts/save'] = () => reply;
    card();
    fireEvent.click(screen.getByRole('button', { name: 'Kaydet' }));
    await waitFor(() => expect(sent('/api/posts/save')).toHaveLength(1));
    await waitFor(() => expect(screen.getByRole('button', { name: label })).toBeTruthy());
    expect(sent('/api/posts/save')).toEqual([
      { postId: 'p1', sourceType: 'groupPost', groupId: 'g&1' },
    ]);
  });

  it('"Bildir" sends the trimmed reason for the group post', async () => {
    answers['POST /api/posts/report'] = () => ({ status: 201, data: { success: true } });
    card();
    fireEvent.click(screen.getByRole('button', { name: 'Bildir' }));
    fireEvent.change(screen.getByLabelText('Bildiri nedeninizi yazın:'), {
      target: { value: '  spam ' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Gönder' }));
    await waitFor(() =>
      expect(sent('/api/posts/report')).toEqual([
        {
          postId: 'p1',
          sourceType: 'groupPost',
          groupId: 'g&1',
          reportType: 'post',
          reason: 'spam',
        },
      ]),
    );
  });
});

describe('group post card: comments page in on demand', () => {
  const comment = (i: number) => ({ _id: `c${i}`, commenterId: { _id: 'a', name: 'Ali' }, commentText: `yorum ${i}` });
  const post = postOf({
    _id: 'p2',
    author: { _id: 'a', name: 'Ali' },
    postText: 'Sayfalı',
    comments: [comment(4), comment(5)],
    commentCount: 6,
  });

  it('"Önceki yorumları gör" asks for the page before the first shown, until none is left', async () => {
    const pages: Record<string, { comments: unknown[]; hasMore: boolean }> = {
      c4: { comments: [comment(2), comment(3)], hasMore: true },
      c2: { comments: [comment(0), comment(1)], hasMore: false },
    };
    service = fakeAdapter((request) => {
      const params = request.config.params as { postId: string; before: string };
      if (request.url.endsWith('/api/groups/g%261/posts/comments') && params.postId === 'p2')
        return { status: 200, data: { success: true, ...pages[params.before] } };
      return { status: 404, data: {} };
    });
    api.defaults.adapter = service.adapter;
    render(
      <GroupPageContext.Provider value={page()}>
        <GroupPostCard post={post} member />
      </GroupPageContext.Provider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Yorumlar' }));
    // Each comment's text stands after its author's name.
    const shown = () => screen.getAllByText(/^yorum \d$/).map((e) => e.lastChild?.textContent);
    expect(shown()).toEqual(['yorum 4', 'yorum 5']);
    fireEvent.click(screen.getByRole('button', { name: 'Önceki yorumları gör (4)' }));
    await waitFor(() => expect(shown()).toEqual(['yorum 2', 'yorum 3', 'yorum 4', 'yorum 5']));
    fireEvent.click(screen.getByRole('button', { name: 'Önceki yorumları gör (2)' }));
    await waitFor(() => expect(shown()).toHaveLength(6));
    expect(shown()[0]).toBe('yorum 0');
    expect(screen.queryByTestId('older-comments')).toBeNull();
    });
  });

describe('group home: "Yenile" shows what the service answers', () => {
  it("likes and comments of a reload replace the card's own, and ages read as the feed's", async () => {
    const weekAgo = new Date(Date.now() - 9 * 24 * 3600_000).toISOString();
    let likes: string[] = [];
    let comments: unknown[] = [];
    answers['GET /api/groups/g%261/posts'] = () => ({
      status: 200,
      data: {
        posts: [
          {
            _id: 'p1',
            author: { _id: 'a', name: 'Ali' },
            postText: 'Merhaba',
            likes,
            comments,
            createdAt: weekAgo,
          },
        ],
      },
    });
    answers['GET /api/groups/g%261/stories'] = () => ({ status: 200, data: { stories: [] } });
    render(
      <GroupPageContext.Provider value={page()}>
        <GroupHomeView />
      </GroupPageContext.Provider>,
    );
    const post = await screen.findByTestId('group-post');
    expect(post.textContent).not.toMatch(/9g/);
    likes = ['a', 'b'];
    comments = [{ _id: 'c1', commenterId: { _id: 'b', name: 'Banu' }, commentText: 'güzel' }];
    fireEvent.click(screen.getByRole('button', { name: /Yenile/ }));
    await waitFor(() =>
      expect(screen.getByRole('button', { name: 'Beğen' }).textContent?.trim()).toBe('2'),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Yorumlar' }));
    await screen.findByText('güzel');
  });
});

describe('group home: a story circle plays that author only', () => {
  const story = (id: string, author: string, createdAt: string) => ({
    _id: id,
    author: { _id: author, name: author },
    storyText: id,
    storyMedia: [] as string[],
    likes: [] as string[],
    createdAt,
    expiresAt: '2999-01-01T00:00:00.000Z',
  });

  it("opens the circle's stories from the first, and a like reloads them", async () => {
    let stories = [
      story('v1', 'veli', '2026-01-01T10:00:00.000Z'),
      story('a2', 'ali', '2026-01-01T12:00:00.000Z'),
      story('a1', 'ali', '2026-01-01T11:00:00.000Z'),
    ];
    answers['GET /api/groups/g%261/posts'] = () => ({ status: 200, data: { posts: [] } });
    answers['GET /api/groups/g%261/stories'] = () => ({ status: 200, data: { stories } });
    answers['POST /api/groups/g%261/stories/like'] = () => {
      stories = stories.map((s) => (s._id === 'a1' ? { ...s, likes: ['me'] } : s));
      return { status: 200, data: { success: true } };
    };
    render(
      <GroupPageContext.Provider value={page()}>
        <GroupHomeView />
      </GroupPageContext.Provider>,
    );
    const circles = await screen.findAllByTestId('group-story-circle');
    expect(circles.map((c) => c.getAttribute('title'))).toEqual(['ali', 'veli']);
    fireEvent.click(circles[0]);
    const viewer = await screen.findByTestId('story-viewer');
    expect(viewer.getAttribute('data-story-id')).toBe('a1');
    expect(screen.getAllByTestId('story-bar')).toHaveLength(2);
    fireEvent.click(screen.getByRole('button', { name: 'Beğen' }));
    await waitFor(() => expect(screen.getByTestId('story-like-count').textContent).toBe('1'));
    expect(sent('/api/groups/g%261/stories/like')).toEqual([{ storyId: 'a1' }]);
  });

  it('a failed like leaves the viewer open on the same story', async () => {
    answers['GET /api/groups/g%261/posts'] = () => ({ status: 200, data: { posts: [] } });
    answers['GET /api/groups/g%261/stories'] = () => ({
      status: 200,
      data: { stories: [story('v1', 'veli', '2026-01-01T10:00:00.000Z')] },
    });
    answers['POST /api/groups/g%261/stories/like'] = () => ({ status: 500, data: {} });
    render(
      <GroupPageContext.Provider value={page()}>
        <GroupHomeView />
      </GroupPageContext.Provider>,
    );
    fireEvent.click((await screen.findAllByTestId('group-story-circle'))[0]);
    fireEvent.click(await screen.findByRole('button', { name: 'Beğen' }));
    await waitFor(() => expect(sent('/api/groups/g%261/stories/like')).toHaveLength(1));
    await waitFor(() =>
      expect(service.requests.filter((r) => r.url.endsWith('/stories'))).toHaveLength(2),
    );
    expect(screen.getByTestId('story-viewer').getAttribute('data-story-id')).toBe('v1');
    expect(screen.getByTestId('story-like-count').textContent).toBe('0');
  });
});
