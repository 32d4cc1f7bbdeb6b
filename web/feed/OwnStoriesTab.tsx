/**
 * The profile's "Hikayeler" tab: the own stories, expired ones marked, each with its end time and
 * a delete button, and a simple viewer without a timer.
 */
import { ChevronLeft, ChevronRight, Trash2, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { createPortal } from 'react-dom';
import { Avatar } from '../core/components/Avatar';
import { ProtectedImage } from '../core/components/ProtectedImage';
import { displayProfileImage } from '../core/api';
import { ConfirmModal } from '../core/shell';
import { useAppStore } from '../core/store';
import { TEXT_ONLY_STORY } from '@velmora/contract';
import { deleteStory, fetchMyStories } from './storiesApi';
import { compactTime, endTimeText } from './timeText';
import type { Story } from './types';

function isExpired(story: Story, now: number): boolean {
  const end = new Date(story.expiresAt).getTime();
  return Number.isFinite(end) && end <= now;
}

function StoryFace({ story, large = false }: { story: Story; large?: boolean }) {
  const medium = story.storyMedia[0];
  if (medium && medium !== TEXT_ONLY_STORY) {
    return (
      <ProtectedImage
        src={medium}
        alt="Story"
        className={large ? 'max-h-[75vh] max-w-full object-contain' : 'h-full w-full object-cover'}
        style={{ minHeight: 0 }}
      />
    );
  }
  return (
    <span
      className={`flex h-full w-full items-center justify-center whitespace-pre-wrap break-words bg-gradient-to-br from-fuchsia-600 to-indigo-700 p-3 text-center text-white ${large ? 'min-h-[50vh] text-2xl' : 'text-sm'}`}
    >
      {story.storyText}
    </span>
  );
}

function OwnStoryViewer({
  stories,
  start,
  onClose,
  onDelete,
}: {
  stories: Story[];
  start: number;
  onClose: () => void;
  onDelete: (story: Story) => void;
}) {
  const user = useAppStore((state) => state.user);
  const [index, setIndex] = useState(start);
  const story = stories[Math.min(index, stories.length - 1)];

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
      if (event.key === 'ArrowLeft') setIndex((i) => Math.max(0, i - 1));
      if (event.key === 'ArrowRight') setIndex((i) => Math.min(stories.length - 1, i + 1));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose, stories.length]);

  if (!story) return null;
  return createPortal(
    <div
      className="fixed inset-0 z-[800] flex items-center justify-center bg-black/90 p-4"
      data-testid="own-story-viewer"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="flex w-full max-w-md flex-col gap-3 rounded-2xl bg-gray-900 p-4 text-white">
        <div className="flex justify-center gap-1.5" aria-hidden="true">
          {stories.map((s, i) => (
            <span
              key={s._id}
              className={`h-1.5 w-1.5 rounded-full ${i === index ? 'bg-white' : 'bg-white/40'}`}
            />
          ))}
        </div>
        <div className="flex items-center gap-2">
          <Avatar name={user?.name} image={displayProfileImage(user)} size={32} />
          <span className="font-semibold">{user?.name}</span>
          <span className="text-sm text-white/60">{compactTime(story.createdAt, 'tile')}</span>
          <span className="flex-1" />
          <button
            type="button"
            title="Hikayeyi sil"
            aria-label="Hikayeyi sil"
            className="rounded-full p-1.5 hover:bg-white/10"
            onClick={() => {
              onClose();
              onDelete(story);
            }}
          >
            <Trash2 size={18} />
          </button>
          <button
            type="button"
            aria-label="Kapat"
            className="rounded-full p-1.5 hover:bg-white/10"
            onClick={onClose}
          >
            <X size={18} />
          </button>
        </div>
        <div className="relative flex items-center justify-center overflow-hidden rounded-xl">
          <StoryFace story={story} large />
          {story.storyText && story.storyMedia[0] !== TEXT_ONLY_STORY && (
            <p className="absolute inset-x-3 bottom-3 rounded bg-black/50 p-2 text-center">
              {story.storyText}
            </p>
          )}
        </div>
        <div className="flex justify-between">
          <button
            type="button"
            aria-label="Önceki hikaye"
            disabled={index === 0}
            className="rounded-full p-2 hover:bg-white/10 disabled:opacity-30"
            onClick={() => setIndex((i) => Math.max(0, i - 1))}
          >
            <ChevronLeft size={20} />
          </button>
          <button
            type="button"
            aria-label="Sonraki hikaye"
            disabled={index >= stories.length - 1}
            className="rounded-full p-2 hover:bg-white/10 disabled:opacity-30"
            onClick={() => setIndex((i) => Math.min(stories.length - 1, i + 1))}
          >
            <ChevronRight size={20} />
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}

export function OwnStoriesTab() {
  const [stories, setStories] = useState<Story[] | null>(null);
  const [viewing, setViewing] = useState<number | null>(null);
  const [asking, setAsking] = useState<Story | null>(null);
  const [now] = useState(() => Date.now());

  useEffect(() => {
    let live = true;
    fetchMyStories()
      .catch(() => [])
      .then((list) => {
        if (live) setStories(list);
      });
    return () => {
      live = false;
    };
  }, []);

  const remove = async (story: Story) => {
    setAsking(null);
    try {
      if (await deleteStory(story._id)) {
        setStories((list) => list?.filter((s) => s._id !== story._id) ?? list);
      }
    } catch {
      // Left as it was; the tile stays.
    }
  };

  return (
    <section aria-label="Hikayelerim" data-testid="own-stories">
      <h2 className="mb-3 flex items-center gap-2 text-lg font-semibold">
        Hikayelerim
        {stories === null && (
          <span
            role="status"
            aria-label="Yükleniyor"
            className="h-4 w-4 animate-spin rounded-full border-2 border-gray-300 border-t-blue-600"
          />
        )}
      </h2>
      {stories !== null && stories.length === 0 && (
        <p className="py-8 text-center text-gray-500">Aktif hikaye yok.</p>
      )}
      {stories !== null && stories.length > 0 && (
        <div className="grid grid-cols-2 gap-3 sm:grid-cols-3">
          {stories.map((story, index) => {
            const expired = isExpired(story, now);
            return (
              <div
                key={story._id}
                data-testid="own-story"
                data-story-id={story._id}
                className="relative aspect-[9/16] overflow-hidden rounded-xl bg-gray-900 text-white"
              >
                <button
                  type="button"
                  aria-label="Hikayeyi aç"
                  className="absolute inset-0 h-full w-full"
                  onClick={() => setViewing(index)}
                >
                  <StoryFace story={story} />
                </button>
                {expired && (
                  <span className="pointer-events-none absolute left-2 top-2 rounded bg-red-600 px-1.5 py-0.5 text-xs font-medium">
                    Süresi doldu
                  </span>
                )}
                <button
                  type="button"
                  title="Hikayeyi sil"
                  aria-label="Hikayeyi sil"
                  className="absolute right-2 top-2 rounded-full bg-black/60 p-1.5 hover:bg-red-600"
                  onClick={() => setAsking(story)}
                >
                  <Trash2 size={14} />
                </button>
                <div className="pointer-events-none absolute inset-x-0 bottom-0 bg-gradient-to-t from-black/80 to-transparent p-2 text-xs">
                  <div>{compactTime(story.createdAt, 'tile', now)}</div>
                  {!expired && <div>Bitiş: {endTimeText(story.expiresAt)}</div>}
                </div>
              </div>
            );
          })}
        </div>
      )}
      {viewing !== null && stories && stories.length > 0 && (
        <OwnStoryViewer
          stories={stories}
          start={viewing}
          onClose={() => setViewing(null)}
          onDelete={setAsking}
        />
      )}
      <ConfirmModal
        open={asking !== null}
        danger
        title="Hikayeyi Sil"
        message="Bu hikayeyi kalıcı olarak silmek istediğinize emin misiniz?"
        confirmLabel="Sil"
        onConfirm={() => asking && void remove(asking)}
        onCancel={() => setAsking(null)}
      />
    </section>
  );
}
