/** A square tile of a post grid (explore, profile tabs): the first medium or the text, and counts. */
import { Heart, Layers, MessageCircle, Trash2 } from 'lucide-react';
import { useRef } from 'react';
import { ProtectedImage } from '../core/components/ProtectedImage';
import { GroupBadge } from './PostCard';
import type { Post } from './types';
import { useNearViewport } from './useNearViewport';

export interface PostTileProps {
  post: Post;
  onOpen: (post: Post) => void;
  /** "12 beğeni" / "3 yorum" instead of icons with numbers. */
  wordCounts?: boolean;
  /** Shown as a delete button (title "Sil") in the corner. */
  onDelete?: (post: Post) => void;
  deleting?: boolean;
}

export function PostTile({ post, onOpen, wordCounts = false, onDelete, deleting }: PostTileProps) {
  const tile = useRef<HTMLDivElement>(null);
  const near = useNearViewport(tile);
  const medium = post.postMedia[0];
  const groupName = post.group?.groupName ?? '';

  return (
    <div
      ref={tile}
      className="group relative aspect-square overflow-hidden rounded-xl bg-gray-900"
      data-testid="post-tile"
      data-post-id={post._id}
    >
      <button
        type="button"
        title="Gönderiyi aç"
        className="absolute inset-0 h-full w-full text-left"
        onClick={() => onOpen(post)}
      >
        {medium ? (
          near && (
            <ProtectedImage
              src={medium}
              alt=""
              className="h-full w-full object-cover"
              style={{ minHeight: 0 }}
            />
          )
        ) : (
          // The text stops above the counters along the bottom edge.
          <span className="block h-full bg-gradient-to-br from-blue-600 to-indigo-700 p-3 pb-10 text-sm text-white">
            <span
              className="line-clamp-6 whitespace-pre-wrap break-words"
              data-testid="post-tile-text"
            >
              {post.postText}
            </span>
          </span>
        )}
      </button>
      {post.postMedia.length > 1 && (
        <Layers
          size={18}
          aria-label="Birden fazla medya"
          className={`pointer-events-none absolute top-2 text-white drop-shadow ${onDelete ? 'right-10' : 'right-2'}`}
        />
      )}
      {post.isGroupPost && (
        <div className="pointer-events-none absolute left-2 top-2 flex max-w-[80%] items-center gap-1.5 rounded-lg bg-black/60 px-1.5 py-1 text-xs text-white">
          <GroupBadge
            name={groupName}
            image={near ? post.group?.groupImage : undefined}
            size={18}
          />
          <span className="truncate">{groupName}</span>
        </div>
      )}
      <div
        className="pointer-events-none absolute inset-x-0 bottom-0 flex gap-3 bg-gradient-to-t from-black/70 to-transparent p-2 text-xs text-white"
        data-testid="post-tile-counts"
      >
        {wordCounts ? (
          <>
            <span>{post.likes.length} beğeni</span>
            <span>{post.comments.length} yorum</span>
          </>
        ) : (
          <>
            <span className="flex items-center gap-1">
              <Heart size={14} aria-hidden="true" />
              {post.likes.length}
            </span>
            <span className="flex items-center gap-1">
              <MessageCircle size={14} aria-hidden="true" />
              {post.comments.length}
            </span>
          </>
        )}
      </div>
      {onDelete && (
        <button
          type="button"
          title="Sil"
          aria-label="Sil"
          disabled={deleting}
          className="absolute right-2 top-2 rounded-full bg-black/60 p-1.5 text-white hover:bg-red-600 disabled:opacity-50"
          onClick={() => onDelete(post)}
        >
          <Trash2 size={14} />
        </button>
      )}
    </div>
  );
}

export function TilePlaceholder() {
  return <div className="aspect-square animate-pulse rounded-xl bg-gray-200 dark:bg-white/10" />;
}
