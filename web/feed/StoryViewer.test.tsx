import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialFields, useAppStore } from '../core/store';
import { aStory } from './fixtures';
import { StoryViewer } from './StoryViewer';
import type { Story } from './types';

const three = [aStory('s1', 'ali'), aStory('s2', 'ali'), aStory('s3', 'veli')];

function bars(): number[] {
  return screen.getAllByTestId('story-bar').map((bar) => parseFloat(bar.style.width));
}

const shown = () => screen.getByTestId('story-viewer').getAttribute('data-story-id');
const tick = (ms: number) => act(() => vi.advanceTimersByTime(ms));

function play(stories: Story[], startIndex = 0) {
  const onClose = vi.fn();
  const view = render(<StoryViewer stories={stories} startIndex={startIndex} onClose={onClose} />);
  return {
    onClose,
    rerender: (next: Story[]) =>
      view.rerender(<StoryViewer stories={next} startIndex={startIndex} onClose={onClose} />),
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  useAppStore.setState({ ...initialFields(), user: { _id: 'me', name: 'Ben' }, token: 'tok' });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('story viewer', () => {
  it('stops while held, even for 10 s, and goes on from the same progress', () => {
    play(three);
    tick(1000);
    expect(bars()).toEqual([20, 0, 0]);
    const story = screen.getByRole('button', { name: 'Next' }).parentElement!;
    fireEvent.pointerDown(story);
    tick(10_000);
    expect(shown()).toBe('s1');
    expect(bars()).toEqual([20, 0, 0]);
    fireEvent.pointerUp(story);
    tick(4000);
    expect(shown()).toBe('s2');
    expect(bars()).toEqual([100, 0, 0]);
  });

  it('plays from one author to the next and closes after the last story', () => {
    const { onClose } = play(three, 1);
    tick(5000);
    expect(shown()).toBe('s3');
    expect(screen.getByTestId('story-counter').textContent).toBe('3 / 3');
    expect(onClose).not.toHaveBeenCalled();
    tick(5000);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('does nothing on ArrowLeft at the first story; keys move and reset the progress', () => {
    play(three);
    tick(600);
    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    expect(shown()).toBe('s1');
    expect(bars()[0]).toBe(12);
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    expect(shown()).toBe('s2');
    expect(bars()).toEqual([100, 0, 0]);
    fireEvent.click(screen.getByRole('button', { name: 'Previous' }));
    expect(shown()).toBe('s1');
  });

  it('keeps its story by id when a reloaded list arrives, and closes when nothing is left', () => {
    const { rerender, onClose } = play(three, 1);
    tick(2000);
    const liked = { ...three[1], likes: ['me'] };
    rerender([aStory('new', 'zeki'), three[0], liked, three[2]]);
    expect(shown()).toBe('s2');
    expect(screen.getByTestId('story-counter').textContent).toBe('3 / 4');
    expect(screen.getByTestId('story-like-count').textContent).toBe('1');
    expect(bars()).toEqual([100, 100, 40, 0]);
    rerender([]);
    expect(onClose).toHaveBeenCalled();
  });

  it('leaves no timer or key listener behind once closed', () => {
    const removed = vi.spyOn(window, 'removeEventListener');
    const { onClose } = play(three);
    cleanup();
    expect(vi.getTimerCount()).toBe(0);
    expect(removed).toHaveBeenCalledWith('keydown', expect.any(Function));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
  });
});
