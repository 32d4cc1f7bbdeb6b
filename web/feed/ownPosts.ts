/** The own posts as the profile page uses them: loaded when it is shown, counted in its header. */
import { useEffect } from 'react';
import { loadOwnPosts } from './loads';
import { useFeedStore } from './store';

export function useOwnPostCount(): number {
  return useFeedStore((state) => state.ownPosts.items.length);
}

export function useOwnPostsLoad(): void {
  useEffect(() => {
    void loadOwnPosts();
  }, []);
}
