/**
 * Plays a list of stories, five seconds each, from one author to the next, and closes after the
 * last. It takes its list and callbacks as props, so any list of stories can be played (the
 * stories bar, a group's home). A reloaded list keeps the story on screen by its id.
 */
import { ChevronLeft, ChevronRight, Heart, X } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useReducer, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { Avatar } from '../core/components/Avatar';
import { fetchAnyMediaAsBlobWithAuth, isVideoSource, normalizeUploadsFileName } from '../core/api';
import { openUserProfileInApp } from '../core/shell';
import { useAppStore } from '../core/store';
import { userIdOf } from '../core/wire';
import { TEXT_ONLY_STORY } from '@velmora/contract';
import { likedBy } from './postState';
import { placeOf, playbackReducer, startPlayback, STORY_TICK_MS } from './storyPlayback';
import { compactTime } from './timeText';
import type { Story } from './types';
import { isTextEntry } from './viewerInput';

export interface StoryViewerProps {
  stories: Story[];
  startIndex: number;
  onClose: () => void;
  /** A like of the story on screen; the viewer waits for it before taking the next one. */
  onLike?: (story: Story) => unknown;
  /** Opens an author's profile; by default the viewer closes and the profile opens in the app. */
  onOpenProfile?: (userId: string) => void;
}

function mediumOf(story: Story | undefined): string | null {
  const first = story?.storyMedia[0];
  return first && first !== TEXT_ONLY_STORY ? first : null;
}

/** A press at least this long is a hold that pauses the story, not a tap on a side that moves. */
const HOLD_MS = 300;

const isAbsolute = (path: string) => /^https?:\/\//i.test(path);

/**
 * Object URLs for the stories around the one on screen: the next one is fetched while this one
 * plays, and those left behind are released.
 */
function useStoryMedia(stories: Story[], index: number): Map<string, string> {
  const [urls, setUrls] = useState<Map<string, string>>(() => new Map());
  const loads = useRef(new Map<string, { abort: AbortController; url: string | null }>());

  const wanted = [index, index + 1, index - 1]
    .map((i) => mediumOf(stories[i]))
    .filter((path): path is string => path !== null && !isAbsolute(path));
  const key = wanted.join('\n');

  useEffect(() => {
    const keep = new Set(key ? key.split('\n') : []);
    for (const [path, load] of loads.current) {
      if (keep.has(path)) continue;
      load.abort.abort();
      if (load.url) URL.revokeObjectURL(load.url);
      loads.current.delete(path);
      setUrls((current) => {
        const next = new Map(current);
        next.delete(path);
        return next;
      });
    }
    for (const path of keep) {
      if (loads.current.has(path)) continue;
      const load = { abort: new AbortController(), url: null as string | null };
      loads.current.set(path, load);
      fetchAnyMediaAsBlobWithAuth(path, load.abort.signal)
        .then((blob) => {
          if (loads.current.get(path) !== load || blob.size === 0) return;
          load.url = URL.createObjectURL(blob);
          setUrls((current) => new Map(current).set(path, load.url as string));
        })
        .catch(() => undefined);
    }
  }, [key]);

  useEffect(
    () => () => {
      for (const load of loads.current.values()) {
        load.abort.abort();
        if (load.url) URL.revokeObjectURL(load.url);
      }
      loads.current.clear();
    },
    [],
  );

  return urls;
}

function StoryContent({ story, url }: { story: Story; url: string | null }) {
  const medium = mediumOf(story);
  if (!medium) {
    return (
      <div className="flex h-full items-center justify-center p-8">
        <p className="whitespace-pre-wrap break-words text-center text-3xl font-semibold text-white">
          {story.storyText}
        </p>
      </div>
    );
  }
  const src = isAbsolute(medium) ? medium : url;
  return (
    <div className="relative flex h-full items-center justify-center bg-black">
      {!src ? (
        <div className="h-full w-full bg-gray-900" role="img" aria-label="Story" />
      ) : isVideoSource(medium) ? (
        <video
          key={src}
          src={src}
          className="max-h-full max-w-full"
          autoPlay
          playsInline
          controls
        />
      ) : (
        <img src={src} alt="Story" className="max-h-full max-w-full object-contain" />
      )}
      {story.storyText && (
        <p className="absolute inset-x-4 bottom-16 whitespace-pre-wrap break-words rounded-lg bg-black/50 p-3 text-center text-lg text-white">
          {story.storyText}
        </p>
      )}
    </div>
  );
}

/** Avatars load only stored uploads or absolute addresses here; anything else is the initial. */
function storyAvatarImage(image: string | undefined): string | undefined {
  if (!image) return undefined;
  return isAbsolute(image) || normalizeUploadsFileName(image) !== null ? image : undefined;
}

export function StoryViewer({
  stories,
  startIndex,
  onClose,
  onLike,
  onOpenProfile,
}: StoryViewerProps) {
  const ownId = useAppStore((state) => userIdOf(state.user));
  const [playback, dispatch] = useReducer(playbackReducer, undefined, () =>
    startPlayback(stories, startIndex),
  );
  const [held, setHeld] = useState(false);
  // When the press that paused began, and whether the last press was a hold rather than a tap.
  const pressedAt = useRef<number | null>(null);
  const lastPressHeld = useRef(false);
  const [liking, setLiking] = useState(false);
  const index = placeOf(playback, stories);
  const story = stories[index] as Story | undefined;
  const urls = useStoryMedia(stories, index);

  // The latest list and close callback, for the timer and the key listener made once.
  const latest = useRef({ stories, onClose });
  useLayoutEffect(() => {
    latest.current = { stories, onClose };
  });
  const move = useCallback(
    (step: 1 | -1) => dispatch({ type: 'move', step, stories: latest.current.stories }),
    [],
  );

  useEffect(() => {
    if (playback.finished || !story) latest.current.onClose();
  }, [playback.finished, story]);

  // The one timer: it runs while the story is not held and stops with the viewer.
  useEffect(() => {
    if (held) return undefined;
    const timer = window.setInterval(
      () => dispatch({ type: 'tick', stories: latest.current.stories }),
      STORY_TICK_MS,
    );
    return () => window.clearInterval(timer);
  }, [held]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        latest.current.onClose();
      } else if (!isTextEntry(event.target) && event.key === 'ArrowRight') {
        move(1);
      } else if (!isTextEntry(event.target) && event.key === 'ArrowLeft') {
        move(-1);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [move]);

  if (!story) return null;
  const author = story.createdBy;
  const medium = mediumOf(story);
  const liked = likedBy(story.likes, ownId);
  const press = () => {
    pressedAt.current = Date.now();
    lastPressHeld.current = false;
    setHeld(true);
  };
  const release = () => {
    if (pressedAt.current !== null)
      lastPressHeld.current = Date.now() - pressedAt.current >= HOLD_MS;
    pressedAt.current = null;
    setHeld(false);
  };
  // The click that ends a hold is no tap: the story continues where it stood.
  const tap = (step: 1 | -1) => {
    if (lastPressHeld.current) lastPressHeld.current = false;
    else move(step);
  };

  const openProfile = () => {
    if (!author?._id) return;
    if (onOpenProfile) {
      onOpenProfile(author._id);
      return;
    }
    latest.current.onClose();
    openUserProfileInApp(author._id);
  };

  const like = async () => {
    if (!onLike || liking) return;
    setLiking(true);
    try {
      await onLike(story);
    } finally {
      setLiking(false);
    }
  };

  return createPortal(
    <div
      data-testid="story-viewer"
      data-story-id={story._id}
      className="fixed inset-0 z-[850] flex items-center justify-center bg-black/95"
    >
      <button
        type="button"
        aria-label="Kapat"
        className="absolute right-4 top-4 rounded-full bg-white/10 p-2 text-white hover:bg-white/20"
        onClick={() => latest.current.onClose()}
      >
        <X size={22} />
      </button>
      <button
        type="button"
        aria-label="Önceki hikaye"
        className="mr-3 rounded-full bg-white/10 p-2 text-white hover:bg-white/20"
        onClick={() => move(-1)}
      >
        <ChevronLeft size={22} />
      </button>
      <div className="relative flex h-[min(92vh,760px)] w-[min(92vw,430px)] flex-col overflow-hidden rounded-2xl bg-gray-900">
        <div className="absolute inset-x-0 top-0 z-10 space-y-2 bg-gradient-to-b from-black/70 to-transparent p-3">
          <div className="flex gap-1" data-testid="story-bars">
            {stories.map((s, i) => (
              <div key={s._id} className="h-1 flex-1 overflow-hidden rounded bg-white/30">
                <div
                  className="h-full bg-white"
                  data-testid="story-bar"
                  style={{ width: `${i < index ? 100 : i === index ? playback.progress : 0}%` }}
                />
              </div>
            ))}
          </div>
          <button
            type="button"
            title="Profili aç"
            className="flex items-center gap-2 text-left text-white"
            onClick={openProfile}
          >
            <Avatar
              name={author?.name}
              image={storyAvatarImage(author?.profileImage ?? author?.picture)}
              size={32}
            />
            <span className="font-semibold">{author?.name || 'Bilinmeyen'}</span>
            <span className="text-sm text-white/70">{compactTime(story.createdAt, 'story')}</span>
          </button>
        </div>
        <div
          className="relative min-h-0 flex-1"
          onPointerDown={press}
          onPointerUp={release}
          onPointerLeave={release}
          onPointerCancel={release}
        >
          <StoryContent story={story} url={medium ? (urls.get(medium) ?? null) : null} />
          <button
            type="button"
            aria-label="Previous"
            className="absolute inset-y-0 left-0 w-1/3"
            onClick={() => tap(-1)}
          />
          <button
            type="button"
            aria-label="Next"
            className="absolute inset-y-0 right-0 w-1/3"
            onClick={() => tap(1)}
          />
        </div>
        <div className="flex items-center justify-between p-3 text-white">
          <button
            type="button"
            aria-label="Beğen"
            aria-pressed={liked}
            disabled={liking || !onLike}
            className={`flex items-center gap-1.5 rounded-lg px-2 py-1 ${liked ? 'text-rose-500' : ''}`}
            onClick={() => void like()}
          >
            <Heart size={20} aria-hidden="true" fill={liked ? 'currentColor' : 'none'} />
            <span data-testid="story-like-count">{story.likes.length}</span>
          </button>
          <span className="text-sm" data-testid="story-counter">
            {index + 1} / {stories.length}
          </span>
        </div>
      </div>
      <button
        type="button"
        aria-label="Sonraki hikaye"
        className="ml-3 rounded-full bg-white/10 p-2 text-white hover:bg-white/20"
        onClick={() => move(1)}
      >
        <ChevronRight size={22} />
      </button>
    </div>,
    document.body,
  );
}
