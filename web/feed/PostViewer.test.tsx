import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../core/api';
import { initialFields, useAppStore } from '../core/store';
import { deferred, fakeAdapter, type Responder } from '../core/testing/fakeHttp';
import { aComment, aPost } from './fixtures';
import { PostViewer } from './PostViewer';
import type { Post } from './types';
import { createWheelGate, swipeStep } from './viewerInput';

function serve(respond: Responder) {
  const service = fakeAdapter(respond);
  api.defaults.adapter = service.adapter;
  return service;
}

function open(posts: Post[], startIndex = 0) {
  const onChange = vi.fn();
  const onClose = vi.fn();
  render(
    <PostViewer posts={posts} startIndex={startIndex} onClose={onClose} onChange={onChange} />,
  );
  const last = () => onChange.mock.lastCall?.[0] as Post[] | undefined;
  return { onChange, onClose, last };
}

const counter = () => screen.getByTestId('viewer-counter').textContent;
const three = [aPost({ _id: 'a' }), aPost({ _id: 'b' }), aPost({ _id: 'c' })];

beforeEach(() => {
  useAppStore.setState({ ...initialFields(), user: { _id: 'me', name: 'Ben' }, token: 'tok' });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('wheel and swipe', () => {
  it('moves one post per 450 ms of wheel, only for steps of at least 45', () => {
    let now = 1000;
    const gate = createWheelGate(() => now);
    expect(gate(44)).toBe(0);
    expect(gate(-45)).toBe(-1);
    // One fast gesture: many events within the lock.
    expect([120, 120, 120].map((d) => gate(d))).toEqual([0, 0, 0]);
    now += 449;
    expect(gate(100)).toBe(0);
    now += 1;
    expect(gate(100)).toBe(1);
  });

  it.each([
    [200, 261, -1],
    [200, 260, 0],
    [200, 139, 1],
    [200, 140, 0],
  ])('a swipe from %i to %i moves %i', (start, end, step) => {
    expect(swipeStep(start, end)).toBe(step);
  });

  it('scrolls a long comment list instead of moving, and moves from elsewhere', () => {
    vi.useFakeTimers();
    const comments = Array.from({ length: 30 }, (_, i) => aComment({ _id: `c${i}` }));
    open([aPost({ _id: 'a', comments }), aPost({ _id: 'b' })]);
    const list = screen.getByTestId('viewer-comments');
    Object.defineProperty(list, 'scrollHeight', { value: 2000, configurable: true });
    Object.defineProperty(list, 'clientHeight', { value: 300, configurable: true });
    list.style.overflowY = 'auto';
    fireEvent.wheel(screen.getAllByTestId('viewer-comment')[3], { deltaY: 100 });
    expect(counter()).toBe('1 / 2');
    fireEvent.wheel(screen.getByTestId('viewer-counter'), { deltaY: 100 });
    expect(counter()).toBe('2 / 2');
    vi.advanceTimersByTime(500);
    fireEvent.touchStart(screen.getByTestId('post-viewer'), { touches: [{ clientY: 300 }] });
    fireEvent.touchEnd(screen.getByTestId('post-viewer'), { changedTouches: [{ clientY: 400 }] });
    expect(counter()).toBe('1 / 2');
  });
});

describe('post viewer keys', () => {
  it('moves with arrows but not from a text field, and stops at both ends', () => {
    const { onClose } = open(three);
    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    expect(counter()).toBe('1 / 3');
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    expect(counter()).toBe('3 / 3');
    fireEvent.keyDown(screen.getByPlaceholderText('Yorum yaz...'), { key: 'ArrowLeft' });
    expect(counter()).toBe('3 / 3');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('closes the likers dialog first on Escape', async () => {
    serve(() => ({ status: 200, data: { success: true, users: [{ _id: 'u', name: 'Ufuk' }] } }));
    const { onClose } = open([aPost({ likes: ['u'] })]);
    fireEvent.click(screen.getByRole('button', { name: 'Beğenenler' }));
    await screen.findByRole('dialog', { name: 'Post Beğenileri' });
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Post Beğenileri' })).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('likes', () => {
  it('undoes a failed post like here and in the source list, ignoring clicks meanwhile', async () => {
    const answer = deferred<{ status: number }>();
    const service = serve(() => answer.promise);
    const { last } = open([aPost({ likes: ['x'] })]);
    const heart = screen.getByRole('button', { name: 'Beğen' });
    fireEvent.click(heart);
    fireEvent.click(heart);
    expect(heart.getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByTestId('viewer-like-count').textContent).toBe('2');
    expect(last()?.[0].likes).toEqual(['x', 'me']);
    await waitFor(() => expect(service.requests).toHaveLength(1));
    fireEvent.click(heart);
    await act(async () => answer.resolve({ status: 404 }));
    expect(heart.getAttribute('aria-pressed')).toBe('false');
    expect(screen.getByTestId('viewer-like-count').textContent).toBe('1');
    expect(last()?.[0].likes).toEqual(['x']);
    expect(service.requests).toHaveLength(1);
  });

  it('restores the count of a comment whose like failed', async () => {
    serve(() => ({ status: 500 }));
    open([aPost({ comments: [aComment({ likes: ['x'] })] })]);
    const heart = screen.getByRole('button', { name: 'Yorumu beğen' });
    fireEvent.click(heart);
    expect(heart.textContent).toBe('❤ 2');
    await waitFor(() => expect(heart.textContent).toBe('❤ 1'));
  });

  it.each([
    ['a liked post', {}, 'other', true],
    ['hidden likers, a reader', { showLikedUsers: false }, 'other', false],
    ['hidden likers, the author', { showLikedUsers: false }, 'author', true],
    ['no likes', { likes: [] }, 'other', false],
    ['count hidden', { showLikeCount: false }, 'author', false],
    ['a group post', { isGroupPost: true, groupId: 'g' }, 'author', false],
  ])('"Beğenenler" for %s', (_label, overrides, reader, offered) => {
    useAppStore.setState({ user: { _id: reader, name: reader } });
    open([aPost({ likes: ['x'], ...overrides })]);
    expect(screen.queryByRole('button', { name: 'Beğenenler' }) !== null).toBe(offered);
  });
});

describe('comments and answers', () => {
  it('lists the answered comment, and gives a comment without an id no answer or heart', async () => {
    let answered = true;
    serve(() => ({
      status: 200,
      data: answered
        ? {
            success: true,
            comment: aComment({
              _id: 'real',
              commentText: 'ilk',
              commenterId: { _id: 'me', name: 'Ben' },
            }),
          }
        : { success: true },
    }));
    open([aPost()]);
    const field = screen.getByPlaceholderText('Yorum yaz...');
    fireEvent.change(field, { target: { value: ' ilk ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    const first = await screen.findByText('ilk');
    const stored = first.closest('[data-testid="viewer-comment"]') as HTMLElement;
    expect(within(stored).getByRole('button', { name: 'Yanıtla' })).toBeTruthy();
    answered = false;
    fireEvent.change(field, { target: { value: 'ikinci' } });
    fireEvent.click(screen.getByRole('button', { name: 'Yorumu gönder' }));
    const local = (await screen.findByText('ikinci')).closest(
      '[data-testid="viewer-comment"]',
    ) as HTMLElement;
    expect(within(local).getByText('Ben')).toBeTruthy();
    expect(within(local).queryByRole('button', { name: 'Yanıtla' })).toBeNull();
    expect(within(local).queryByRole('button', { name: 'Yorumu beğen' })).toBeNull();
  });

  it('puts a failed comment and a failed answer back into their fields', async () => {
    const service = serve(() => ({ status: 500 }));
    open([aPost({ comments: [aComment()] })]);
    const field = screen.getByPlaceholderText('Yorum yaz...') as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'kaybolmasın' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(field.value).toBe('');
    await waitFor(() => expect(field.value).toBe('kaybolmasın'));
    fireEvent.click(screen.getByRole('button', { name: 'Yanıtla' }));
    const reply = screen.getByPlaceholderText('Yanıt yaz...') as HTMLInputElement;
    fireEvent.change(reply, { target: { value: 'cevap' } });
    fireEvent.click(screen.getByRole('button', { name: 'Yanıtı gönder' }));
    await waitFor(() =>
      expect((screen.getByPlaceholderText('Yanıt yaz...') as HTMLInputElement).value).toBe('cevap'),
    );
    expect(service.requests.map((r) => r.url)).toEqual([
      expect.stringMatching(/\/api\/posts\/comment$/),
      expect.stringMatching(/\/api\/posts\/comment\/reply$/),
    ]);
  });
});
