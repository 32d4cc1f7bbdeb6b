/**
 * The authors of the visible stories above the feed, "Sen" first. A click plays every story of
 * the list from that author's first one; a like reloads the list, which reaches the open viewer.
 */
import { Plus } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Avatar } from '../core/components/Avatar';
import { displayProfileImage } from '../core/api';
import { useAppStore } from '../core/store';
import { userIdOf } from '../core/wire';
import { CreateStoryDialog } from './CreateStoryDialog';
import { loadStories } from './loads';
import { useFeedStore } from './store';
import { likeStory } from './storiesApi';
import { StoryViewer } from './StoryViewer';
import { groupStoriesByAuthor } from './storyAuthors';
import type { Story } from './types';

function firstWord(name: string | undefined): string {
  return name?.trim().split(/\s+/)[0] || 'Bilinmeyen';
}

export function StoriesBar() {
  const ownId = useAppStore((state) => userIdOf(state.user));
  const { items: stories, loading, loaded } = useFeedStore((state) => state.stories);
  const [creating, setCreating] = useState(false);
  const [openAt, setOpenAt] = useState<number | null>(null);

  useEffect(() => {
    void loadStories();
  }, []);

  const authors = groupStoriesByAuthor(stories, ownId);

  const like = async (story: Story) => {
    try {
      await likeStory(story._id);
    } catch (error) {
      console.error('Failed to like story:', error);
    }
    await loadStories();
  };

  return (
    <div className="flex gap-4 overflow-x-auto pb-2" data-testid="stories-bar">
      <button
        type="button"
        className="flex w-20 shrink-0 flex-col items-center gap-1 whitespace-nowrap text-xs"
        onClick={() => setCreating(true)}
      >
        <span className="flex h-16 w-16 items-center justify-center rounded-full border-2 border-dashed border-blue-500 text-blue-600">
          <Plus size={24} aria-hidden="true" />
        </span>
        Hikaye Ekle
      </button>
      {loading && !loaded
        ? [0, 1, 2, 3].map((i) => (
            <div
              key={i}
              className="h-16 w-16 shrink-0 animate-pulse rounded-full bg-gray-200 dark:bg-white/10"
            />
          ))
        : authors.map((author) => (
            <button
              key={author.userId}
              type="button"
              data-testid="story-author"
              data-user-id={author.userId}
              className="flex w-16 shrink-0 flex-col items-center gap-1 text-xs"
              onClick={() => setOpenAt(stories.indexOf(author.stories[0]))}
            >
              <span className="rounded-full bg-gradient-to-tr from-amber-400 to-fuchsia-600 p-[3px]">
                <span className="block rounded-full bg-white p-[2px] dark:bg-gray-900">
                  <Avatar
                    name={author.user?.name}
                    image={displayProfileImage(author.user)}
                    size={64}
                  />
                </span>
              </span>
              <span className="w-full truncate text-center">
                {author.isOwn ? 'Sen' : firstWord(author.user?.name)}
              </span>
            </button>
          ))}
      {openAt !== null && (
        <StoryViewer
          stories={stories}
          startIndex={openAt}
          onClose={() => setOpenAt(null)}
          onLike={like}
        />
      )}
      {creating && (
        <CreateStoryDialog
          onClose={() => setCreating(false)}
          onCreated={() => {
            setCreating(false);
            void loadStories();
          }}
        />
      )}
    </div>
  );
}
