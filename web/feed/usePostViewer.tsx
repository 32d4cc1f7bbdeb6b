/** A post viewer owned by a list: opened at a post, handing its changes to the list. */
import { useCallback, useState, type ReactNode } from 'react';
import { PostViewer } from './PostViewer';
import type { Post } from './types';

export interface PostViewerHandle {
  open: (posts: Post[], index: number) => void;
  close: () => void;
  /** Whether the open viewer holds this post. */
  holds: (postId: string) => boolean;
  element: ReactNode;
}

export function usePostViewer(onChange: (posts: Post[]) => void): PostViewerHandle {
  const [shown, setShown] = useState<{ posts: Post[]; index: number } | null>(null);
  const close = useCallback(() => setShown(null), []);
  const open = useCallback((posts: Post[], index: number) => setShown({ posts, index }), []);
  return {
    open,
    close,
    holds: (postId) => shown?.posts.some((p) => p._id === postId) ?? false,
    element: shown && (
      <PostViewer
        posts={shown.posts}
        startIndex={shown.index}
        onClose={close}
        onChange={onChange}
      />
    ),
  };
}
