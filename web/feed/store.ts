/**
 * The lists of the feed feature: the feed, explore, the stories bar and the own posts (the
 * profile's "Paylaşımlar" tab and its count). Lists are reloaded from the service after a change
 * rather than patched, except for the optimistic flips the screens make. Cleared by a sign-out.
 */
import { exposeStoreForTests } from '../core/realtime';
import { create, onSignOut } from '../core/store';
import type { Post, Story } from './types';

export interface FeedList<T> {
  items: T[];
  loading: boolean;
  /** True once a load has finished (an empty list then means "nothing there"). */
  loaded: boolean;
}

export interface FeedFields {
  feed: FeedList<Post>;
  explore: FeedList<Post>;
  stories: FeedList<Story>;
  ownPosts: FeedList<Post>;
}

export type FeedListName = keyof FeedFields;

export interface FeedActions {
  setItems: <K extends FeedListName>(name: K, items: FeedFields[K]['items']) => void;
  setLoading: (name: FeedListName, loading: boolean) => void;
  /** A local change (a flip, a viewer's changes) that leaves the load state as it is. */
  updateItems: <K extends FeedListName>(
    name: K,
    change: (items: FeedFields[K]['items']) => FeedFields[K]['items'],
  ) => void;
}

export type FeedState = FeedFields & FeedActions;

const empty = <T>(): FeedList<T> => ({ items: [], loading: false, loaded: false });

export function initialFeedFields(): FeedFields {
  return { feed: empty(), explore: empty(), stories: empty(), ownPosts: empty() };
}

export const useFeedStore = create<FeedState>()((set) => ({
  ...initialFeedFields(),
  setItems: (name, items) =>
    set((state) => ({ [name]: { ...state[name], items, loaded: true, loading: false } })),
  setLoading: (name, loading) => set((state) => ({ [name]: { ...state[name], loading } })),
  updateItems: (name, change) =>
    set((state) => ({ [name]: { ...state[name], items: change(state[name].items) } })),
}));

onSignOut(() => useFeedStore.setState(initialFeedFields()));
exposeStoreForTests('feed', useFeedStore);
