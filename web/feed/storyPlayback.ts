/**
 * Where the story viewer stands: which story (by id, so that a reloaded list keeps it), its
 * progress from 0 to 100, and whether the list has been played to its end. Ticks and moves carry
 * the list they apply to.
 */
import type { Story } from './types';

export const STORY_TICK_MS = 100;
export const STORY_STEP = 2;

export interface Playback {
  id: string | undefined;
  /** Where the story was last seen: the place of one that left the list. */
  index: number;
  progress: number;
  finished: boolean;
}

export type PlaybackAction =
  | { type: 'tick'; stories: readonly Story[] }
  | { type: 'move'; step: 1 | -1; stories: readonly Story[] };

export function startPlayback(stories: readonly Story[], startIndex: number): Playback {
  const index = Math.min(Math.max(0, startIndex), Math.max(0, stories.length - 1));
  return { id: stories[index]?._id, index, progress: 0, finished: false };
}

/** The story on screen in this list: found by id, else the one now at its place. */
export function placeOf(playback: Playback, stories: readonly Story[]): number {
  const found = stories.findIndex((s) => s._id === playback.id);
  return found >= 0 ? found : Math.min(playback.index, stories.length - 1);
}

function moved(playback: Playback, stories: readonly Story[], step: 1 | -1): Playback {
  const target = placeOf(playback, stories) + step;
  if (target < 0) return playback;
  if (target >= stories.length) return { ...playback, progress: 100, finished: true };
  return { id: stories[target]._id, index: target, progress: 0, finished: false };
}

export function playbackReducer(playback: Playback, action: PlaybackAction): Playback {
  if (playback.finished) return playback;
  if (action.type === 'move') return moved(playback, action.stories, action.step);
  const progress = playback.progress + STORY_STEP;
  return progress >= 100 ? moved(playback, action.stories, 1) : { ...playback, progress };
}
