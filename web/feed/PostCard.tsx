/**
 * One post of a list: group header, author, text with its cut, the first four media, actions and
 * the comment panel. Pictures load only while the card is near the visible part of the list.
 */
import { Heart, MessageCircle } from 'lucide-react';
import { memo, useRef, useState, type ReactNode } from 'react';
import { POST_LIMITS } from '@velmora/contract';
import { Avatar } from '../core/components/Avatar';
import { ProtectedImage } from '../core/components/ProtectedImage';
import { displayProfileImage, serviceErrorText } from '../core/api';
import { openUserProfileInApp, toast } from '../core/shell';
import { useAppStore } from '../core/store';
import { userIdOf } from '../core/wire';
import { openGroupOfPost } from './groupLink';
import { ReportButton, SaveButton, ShareButton, type PostChange } from './PostActions';
import { cutText, flipLike, likedBy } from './postState';
import { sendComment, sendPostLike } from './postsApi';
import { compactTime } from './timeText';
import { AudienceIcon } from './AudienceIcon';
import type { Post } from './types';
import { useNearViewport } from './useNearViewport';

export const CARD_MEDIA = 4;

const ACTION =
  'flex items-center gap-1.5 rounded-lg px-2 py-1 text-sm text-gray-600 hover:bg-gray-100 disabled:opacity-50 dark:text-gray-300 dark:hover:bg-white/10';

/** The group's picture, or the first letter of its name on blue. */
export function GroupBadge({
  name,
  image,
  size = 32,
}: {
  name: string;
  image?: string;
  size?: number;
}) {
  if (image) return <Avatar name={name} image={image} size={size} />;
  return (
    <span
      aria-hidden="true"
      className="flex shrink-0 items-center justify-center rounded-lg font-semibold text-white"
      style={{ width: size, height: size, background: '#2563EB' }}
    >
      {name.trim().charAt(0).toUpperCase() || '#'}
    </span>
  );
}

/** A text of any length: cut at 300 characters with "Devamını oku" / "Küçült". */
export function PostText({ text, onOpen }: { text: string; onOpen?: () => void }) {
  const [expanded, setExpanded] = useState(false);
  const cut = cutText(text);
  if (!text) return null;
  return (
    <div className="whitespace-pre-wrap break-words text-[15px]">
      <span
        className={onOpen ? 'cursor-pointer' : undefined}
        data-testid="post-text"
        onClick={onOpen}
      >
        {cut && !expanded ? cut : text}
      </span>
      {cut && (
        <button
          type="button"
          className="ml-1 text-sm font-medium text-blue-600 hover:underline dark:text-blue-400"
          onClick={() => setExpanded((e) => !e)}
        >
          {expanded ? 'Küçült' : 'Devamını oku'}
        </button>
      )}
    </div>
  );
}

function CardMedia({
  media,
  near,
  onOpen,
}: {
  media: string[];
  near: boolean;
  onOpen: () => void;
}) {
  const shown = media.slice(0, CARD_MEDIA);
  if (shown.length === 0) return null;
  return (
    <div
      className={`grid gap-1 overflow-hidden rounded-xl ${shown.length > 1 ? 'grid-cols-2' : ''}`}
      data-testid="post-media"
    >
      {shown.map((src, i) => (
        <button
          key={`${i}:${src}`}
          type="button"
          aria-label={`Medya ${i + 1}`}
          className="block overflow-hidden bg-gray-900"
          onClick={onOpen}
        >
          {near ? (
            <ProtectedImage
              src={src}
              alt=""
              className="h-full max-h-[28rem] w-full object-cover"
              style={{ minHeight: shown.length > 1 ? '10rem' : '14rem' }}
            />
          ) : (
            <div style={{ minHeight: shown.length > 1 ? '10rem' : '14rem' }} />
          )}
        </button>
      ))}
    </div>
  );
}

function CommentPanel({
  post,
  near,
  onCommented,
  onOpen,
}: {
  post: Post;
  near: boolean;
  onCommented: () => void;
  onOpen: () => void;
}) {
  const [draft, setDraft] = useState('');
  const [sending, setSending] = useState(false);

  const send = async () => {
    const text = draft.trim();
    if (!text || sending) return;
    setDraft('');
    setSending(true);
    try {
      await sendComment(post, text);
      onCommented();
    } catch (error) {
      console.error('Failed to comment:', error);
      // What was typed is not lost: it goes back into the field.
      setDraft((current) => current || text);
      toast.error(serviceErrorText(error) ?? 'Yorum gönderilemedi');
    } finally {
      setSending(false);
    }
  };

  return (
    <div className="space-y-3 border-t border-gray-100 pt-3 dark:border-white/10">
      <div className="flex gap-2">
        <input
          value={draft}
          placeholder="Yorum yaz..."
          maxLength={POST_LIMITS.commentMax}
          aria-label="Yorum yaz..."
          className="min-w-0 flex-1 rounded-lg border border-gray-200 bg-white px-3 py-1.5 text-sm outline-none focus:border-blue-500 dark:border-white/10 dark:bg-white/5"
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && !event.nativeEvent.isComposing) {
              event.preventDefault();
              void send();
            }
          }}
        />
        <button
          type="button"
          disabled={sending || !draft.trim()}
          className="rounded-lg bg-blue-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-blue-700 disabled:opacity-50"
          onClick={() => void send()}
        >
          Gönder
        </button>
      </div>
      {post.comments.slice(0, 3).map((comment) => (
        <div key={comment._id} className="flex gap-2" data-testid="card-comment">
          <Avatar
            name={comment.commenterId.name}
            image={near ? displayProfileImage(comment.commenterId) : undefined}
            size={28}
          />
          <div className="min-w-0 flex-1 rounded-lg bg-gray-100 px-3 py-1.5 text-sm dark:bg-white/5">
            <div className="flex items-baseline gap-2">
              <span className="font-semibold">{comment.commenterId.name || 'Bilinmeyen'}</span>
              <span className="text-xs text-gray-500">
                {compactTime(comment.createdAt, 'card')}
              </span>
            </div>
            <p className="whitespace-pre-wrap break-words">{comment.commentText}</p>
          </div>
        </div>
      ))}
      {post.comments.length > 3 && (
        <button
          type="button"
          className="text-sm font-medium text-blue-600 hover:underline dark:text-blue-400"
          onClick={onOpen}
        >
          Tüm yorumları gör ({post.comments.length})
        </button>
      )}
    </div>
  );
}

export interface PostCardProps {
  post: Post;
  /** Changes a post where the list keeps it (stable across renders, like the other callbacks). */
  onUpdate: (postId: string, change: (post: Post) => Post) => void;
  /** Opens the viewer at this post. */
  onOpen: (post: Post) => void;
  /** After a comment was stored: the list reloads. */
  onCommented: () => void;
  /** Extra content at the end of the action row. */
  extraActions?: ReactNode;
}

function PostCardView({ post, onUpdate, onOpen, onCommented, extraActions }: PostCardProps) {
  const ownId = useAppStore((state) => userIdOf(state.user));
  const card = useRef<HTMLElement>(null);
  const near = useNearViewport(card);
  const [commentsOpen, setCommentsOpen] = useState(false);
  const [liking, setLiking] = useState(false);
  const liked = likedBy(post.likes, ownId);
  const author = post.createdBy;
  const open = () => onOpen(post);
  const update: PostChange<Post> = (change) => onUpdate(post._id, change);

  const like = async () => {
    if (liking || !ownId) return;
    setLiking(true);
    try {
      await sendPostLike(post, !liked);
      update((p) => ({ ...p, likes: flipLike(p.likes, ownId, !liked) }));
    } catch (error) {
      console.error('Failed to like:', error);
    } finally {
      setLiking(false);
    }
  };

  const groupName = post.group?.groupName ?? '';

  return (
    <article
      ref={card}
      data-testid="post-card"
      data-post-id={post._id}
      className="space-y-3 rounded-2xl border border-gray-200 bg-white p-4 shadow-sm [contain-intrinsic-size:auto_520px] [content-visibility:auto] dark:border-white/10 dark:bg-gray-900"
    >
      {post.isGroupPost && (
        <button
          type="button"
          title="Grubu aç"
          className="flex items-center gap-2 text-left"
          onClick={() => openGroupOfPost(post)}
        >
          <GroupBadge name={groupName} image={near ? post.group?.groupImage : undefined} />
          <span className="min-w-0">
            <span className="block truncate text-sm font-semibold">{groupName}</span>
            <span className="block text-xs text-gray-500">grup paylaşımı</span>
          </span>
        </button>
      )}
      <div className="flex items-center gap-3">
        <button
          type="button"
          title="Profili aç"
          className="flex min-w-0 items-center gap-3 text-left"
          onClick={() => author && openUserProfileInApp(author._id)}
        >
          <Avatar
            name={author?.name}
            image={near ? displayProfileImage(author) : undefined}
            size={40}
          />
          <span className="truncate font-semibold">{author?.name || 'Bilinmeyen'}</span>
        </button>
        <span className="shrink-0 text-sm text-gray-500">
          {compactTime(post.createdAt, 'card')}
        </span>
        <AudienceIcon audience={post.whoCanSee} size={16} />
      </div>
      <PostText text={post.postText} onOpen={open} />
      <CardMedia media={post.postMedia} near={near} onOpen={open} />
      <div className="flex flex-wrap items-center gap-1">
        <button
          type="button"
          aria-label="Beğen"
          aria-pressed={liked}
          disabled={liking}
          className={`${ACTION} ${liked ? 'text-rose-500 dark:text-rose-400' : ''}`}
          onClick={() => void like()}
        >
          <Heart size={16} aria-hidden="true" fill={liked ? 'currentColor' : 'none'} />
          {post.showLikeCount && post.likes.length > 0 && (
            <span data-testid="like-count">{post.likes.length}</span>
          )}
        </button>
        <button
          type="button"
          aria-label="Yorumlar"
          aria-expanded={commentsOpen}
          className={ACTION}
          onClick={() => setCommentsOpen((o) => !o)}
        >
          <MessageCircle size={16} aria-hidden="true" />
          {post.comments.length > 0 && <span>{post.comments.length}</span>}
        </button>
        <button type="button" className={ACTION} onClick={open}>
          Ayrıntılar →
        </button>
        <SaveButton post={post} update={update} />
        <ShareButton post={post} />
        <ReportButton post={post} />
        {extraActions}
      </div>
      {commentsOpen && (
        <CommentPanel post={post} near={near} onCommented={onCommented} onOpen={open} />
      )}
    </article>
  );
}

/** Cards re-render only when their own post changes. */
export const PostCard = memo(PostCardView);
