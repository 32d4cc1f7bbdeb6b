/**
 * Loading the feature's lists into its store. A newer load wins over an older one still running;
 * a failed reload keeps what is shown (a first load that fails leaves the list empty).
 */
import type { StoriesAnswer } from '@velmora/contract';
import { api, errorStatus } from '../core/api';
import { useAppStore } from '../core/store';
import { userIdOf, wire } from '../core/wire';
import { fetchExplore, fetchFeed, fetchUserPosts } from './postsApi';
import { useFeedStore, type FeedFields, type FeedListName } from './store';
import { storiesOf, type Story } from './types';

const generations = new Map<FeedListName, number>();

async function loadInto<K extends FeedListName>(
  name: K,
  fetch: () => Promise<FeedFields[K]['items']>,
  report: (error: unknown) => void,
): Promise<void> {
  const store = useFeedStore.getState();
  if (!useAppStore.getState().token) {
    store.setItems(name, []);
    return;
  }
  const ticket = (generations.get(name) ?? 0) + 1;
  generations.set(name, ticket);
  store.setLoading(name, true);
  let items: FeedFields[K]['items'] | null = null;
  try {
    items = await fetch();
  } catch (error) {
    if (errorStatus(error) !== 401) report(error);
  }
  if (generations.get(name) !== ticket) return;
  store.setItems(name, items ?? useFeedStore.getState()[name].items);
}

export function loadFeed(): Promise<void> {
  return loadInto('feed', fetchFeed, (error) => console.error('Feed load error:', error));
}

export function loadExplore(): Promise<void> {
  return loadInto('explore', fetchExplore, (error) => console.error('Explore load error:', error));
}

async function fetchStories(): Promise<Story[]> {
  const { data } = await api.get('/api/stories');
  const answer = wire<StoriesAnswer>(data);
  return answer.success === true ? storiesOf(answer.stories) : [];
}

export function loadStories(): Promise<void> {
  return loadInto('stories', fetchStories, (error) =>
    console.error('Failed to fetch stories:', error instanceof Error ? error.message : error),
  );
}

/** The signed-in user's posts: the profile's first tab and its "Paylaşım" count. */
export function loadOwnPosts(): Promise<void> {
  const ownId = userIdOf(useAppStore.getState().user);
  if (!ownId) return Promise.resolve();
  return loadInto(
    'ownPosts',
    async () => (await fetchUserPosts(ownId)).posts,
    (error) => console.error('Own posts load error:', error),
  );
}
