/** "Ana Sayfa": the stories bar, then the feed of the user's and friends' posts. */
import { useCallback, useEffect, useState } from 'react';
import { useAppStore } from '../core/store';
import { userIdOf } from '../core/wire';
import { CreatePostDialog } from './CreatePostDialog';
import { loadFeed } from './loads';
import { PostCard } from './PostCard';
import { StoriesBar } from './StoriesBar';
import { useFeedStore } from './store';
import type { Post } from './types';
import { usePostViewer } from './usePostViewer';

export function CardPlaceholder() {
  return (
    <div className="space-y-3 rounded-2xl border border-gray-200 p-4 dark:border-white/10">
      <div className="flex items-center gap-3">
        <div className="h-10 w-10 animate-pulse rounded-full bg-gray-200 dark:bg-white/10" />
        <div className="h-4 w-32 animate-pulse rounded bg-gray-200 dark:bg-white/10" />
      </div>
      <div className="h-40 animate-pulse rounded-xl bg-gray-200 dark:bg-white/10" />
    </div>
  );
}

const changeFeedPost = (postId: string, change: (post: Post) => Post) =>
  useFeedStore
    .getState()
    .updateItems('feed', (posts) => posts.map((p) => (p._id === postId ? change(p) : p)));

const reloadFeed = () => void loadFeed();

const replaceFeed = (changed: Post[]) => useFeedStore.getState().updateItems('feed', () => changed);

export function FeedPage() {
  const ownId = useAppStore((state) => userIdOf(state.user));
  const { items: posts, loading, loaded } = useFeedStore((state) => state.feed);
  const [creating, setCreating] = useState(false);
  const viewer = usePostViewer(replaceFeed);
  const openViewer = viewer.open;

  useEffect(() => {
    void loadFeed();
  }, []);

  // Stable, so that cards whose post did not change are not drawn again.
  const open = useCallback(
    (post: Post) => {
      const shown = useFeedStore.getState().feed.items;
      openViewer(shown, Math.max(0, shown.indexOf(post)));
    },
    [openViewer],
  );

  return (
    <div className="mx-auto w-full max-w-2xl space-y-5 p-6" data-testid="feed-page">
      {ownId && <StoriesBar />}
      <div className="flex items-center justify-between">
        <h1 className="text-2xl font-bold">Akış</h1>
        <button
          type="button"
          className="rounded-lg bg-blue-600 px-4 py-2 text-sm font-medium text-white hover:bg-blue-700"
          onClick={() => setCreating(true)}
        >
          Paylaş
        </button>
      </div>
      {loading && !loaded ? (
        <div className="space-y-4" aria-busy="true">
          <CardPlaceholder />
          <CardPlaceholder />
          <CardPlaceholder />
        </div>
      ) : posts.length === 0 ? (
        <div className="flex flex-col items-center gap-2 py-16 text-center">
          <p className="text-lg font-semibold">Henüz gönderi yok</p>
          <p className="text-gray-500">İlk gönderiyi paylaş!</p>
          <button
            type="button"
            className="mt-2 rounded-lg bg-blue-600 px-4 py-2 text-sm font-medium text-white hover:bg-blue-700"
            onClick={() => setCreating(true)}
          >
            Gönderi Oluştur
          </button>
        </div>
      ) : (
        <div className="space-y-4" data-testid="feed-list">
          {posts.map((post) => (
            <PostCard
              key={post._id}
              post={post}
              onUpdate={changeFeedPost}
              onOpen={open}
              onCommented={reloadFeed}
            />
          ))}
        </div>
      )}
      {viewer.element}
      {creating && (
        <CreatePostDialog
          onClose={() => setCreating(false)}
          onCreated={() => {
            setCreating(false);
            void loadFeed();
          }}
        />
      )}
    </div>
  );
}
