/** The service calls of stories; ids in paths and queries are URL-encoded here. */
import type { StoriesAnswer, StoryDeleteAnswer, StoryLikeRequest } from '@velmora/contract';
import { api } from '../core/api';
import { wire } from '../core/wire';
import { storiesOf, type Story } from './types';

/** GET "/api/stories/mine": the own stories, expired ones too; anything but a list is none. */
export async function fetchMyStories(): Promise<Story[]> {
  const { data } = await api.get('/api/stories/mine');
  return storiesOf(wire<StoriesAnswer>(data).stories);
}

export async function likeStory(storyId: string): Promise<void> {
  const body: StoryLikeRequest = { storyId };
  await api.post('/api/stories/like', body);
}

export async function deleteStory(storyId: string): Promise<boolean> {
  const { data } = await api.delete(`/api/stories?storyId=${encodeURIComponent(storyId)}`);
  return wire<StoryDeleteAnswer>(data).success === true;
}
