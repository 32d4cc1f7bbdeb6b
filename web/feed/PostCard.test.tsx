import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialFields, useAppStore } from '../core/store';
import { aPost } from './fixtures';
import { PostCard } from './PostCard';
import type { Post } from './types';

function card(post: Post) {
  render(<PostCard post={post} onUpdate={vi.fn()} onOpen={vi.fn()} onCommented={vi.fn()} />);
  return screen.getByTestId('post-card');
}

beforeEach(() => {
  useAppStore.setState({ ...initialFields(), user: { _id: 'me', name: 'Ben' }, token: 'tok' });
});
afterEach(cleanup);

describe('post card', () => {
  it('cuts 301 characters to 300 and "…" until "Devamını oku"', () => {
    const text = `${'a'.repeat(300)}b`;
    card(aPost({ postText: text }));
    const shown = screen.getByTestId('post-text');
    expect(shown.textContent).toBe(`${'a'.repeat(300)}…`);
    fireEvent.click(screen.getByRole('button', { name: 'Devamını oku' }));
    expect(shown.textContent).toBe(text);
    fireEvent.click(screen.getByRole('button', { name: 'Küçült' }));
    expect(shown.textContent).toBe(`${'a'.repeat(300)}…`);
  });

  it('leaves 300 characters whole', () => {
    card(aPost({ postText: 'a'.repeat(300) }));
    expect(screen.queryByRole('button', { name: 'Devamını oku' })).toBeNull();
  });

  it('shows a liked heart without a number when the count is hidden, and four of six media', () => {
    const media = Array.from({ length: 6 }, (_, i) => `https://cdn.example/${i}.png`);
    const shown = card(aPost({ showLikeCount: false, likes: ['me', 'x'], postMedia: media }));
    const heart = within(shown).getByRole('button', { name: 'Beğen' });
    expect(heart.getAttribute('aria-pressed')).toBe('true');
    expect(heart.textContent).toBe('');
    expect(within(screen.getByTestId('post-media')).getAllByRole('button')).toHaveLength(4);
  });
});
