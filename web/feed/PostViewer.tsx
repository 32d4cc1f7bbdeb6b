/**
 * The full-window view of one post out of a list. It works on its own copy of the list and hands
 * every change back (`onChange` receives the whole changed list).
 */
import { ChevronLeft, ChevronRight, Heart, MessageCircle, X } from 'lucide-react';
import {
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
  type TouchEvent,
  type WheelEvent,
} from 'react';
import { createPortal } from 'react-dom';
import { POST_LIMITS } from '@velmora/contract';
import { Avatar } from '../core/components/Avatar';
import { ProtectedImage } from '../core/components/ProtectedImage';
import { displayProfileImage } from '../core/api';
import { openUserProfileInApp } from '../core/shell';
import { useAppStore } from '../core/store';
import { userIdOf } from '../core/wire';
import { openGroupOfPost } from './groupLink';
import { GroupBadge } from './PostCard';
import { ReportButton, SaveButton, ShareButton, type PostChange } from './PostActions';
import { canListLikers, flipLike, likedBy, mergeAnswered, withComment } from './postState';
import { fetchLikers, sendComment, sendCommentLike, sendPostLike, sendReply } from './postsApi';
import { compactTime } from './timeText';
import { AudienceIcon } from './AudienceIcon';
import type { Comment, Liker, PersonRef, Post } from './types';
import { createWheelGate, isTextEntry, scrollsInside, swipeStep } from './viewerInput';

export interface PostViewerProps {
  posts: Post[];
  startIndex: number;
  onClose: () => void;
  onChange: (posts: Post[]) => void;
}

interface LikersState {
  title: string;
  users: Liker[];
}

const ROUND = 'rounded-full bg-white/10 p-2 text-white hover:bg-white/20';

function Initial({ name }: { name: string }) {
  return (
    <span
      aria-hidden="true"
      className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full text-sm font-semibold text-white"
      style={{ background: '#2563EB' }}
    >
      {name.trim().charAt(0).toUpperCase() || 'U'}
    </span>
  );
}

function LikersDialog({
  likers,
  onClose,
  onOpenProfile,
}: {
  likers: LikersState;
  onClose: () => void;
  onOpenProfile: (id: string) => void;
}) {
  return (
    <div
      className="fixed inset-0 z-[960] flex items-center justify-center bg-black/60 p-4"
      onClick={(event) => {
        event.stopPropagation();
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={likers.title}
        className="max-h-[70vh] w-full max-w-sm overflow-hidden rounded-xl bg-white shadow-2xl dark:bg-gray-800"
      >
        <div className="flex items-center justify-between border-b border-gray-200 px-4 py-3 dark:border-white/10">
          <h2 className="font-semibold">{likers.title}</h2>
          <button type="button" aria-label="Kapat" className="rounded p-1" onClick={onClose}>
            ✕
          </button>
        </div>
        <div className="max-h-[60vh] overflow-y-auto p-2">
          {likers.users.length === 0 ? (
            <p className="p-4 text-center text-sm text-gray-500">Henüz beğeni yok</p>
          ) : (
            likers.users.map((user) => (
              <button
                key={user._id}
                type="button"
                className="flex w-full items-center gap-3 rounded-lg p-2 text-left hover:bg-gray-100 dark:hover:bg-white/5"
                onClick={() => onOpenProfile(user._id)}
              >
                <Avatar name={user.name} image={user.profileImage} size={36} />
                <span className="min-w-0">
                  <span className="block truncate font-medium">{user.name || 'Bilinmeyen'}</span>
                  {user.email && (
                    <span className="block truncate text-xs text-gray-500">{user.email}</span>
                  )}
                </span>
              </button>
            ))
          )}
        </div>
      </div>
    </div>
  );
}

function ViewerMedia({
  media,
  index,
  setIndex,
}: {
  media: string[];
  index: number;
  setIndex: (i: number) => void;
}) {
  const src = media[index] ?? media[0];
  return (
    <div className="relative flex h-full w-full flex-col items-center justify-center">
      <ProtectedImage
        key={src}
        src={src}
        alt=""
        className="max-w-full object-contain"
        style={{ maxHeight: '80vh' }}
      />
      {media.length > 1 && (
        <>
          {index > 0 && (
            <button
              type="button"
              aria-label="Önceki medya"
              className={`${ROUND} absolute left-2 top-1/2 -translate-y-1/2`}
              onClick={() => setIndex(index - 1)}
            >
              <ChevronLeft size={20} />
            </button>
          )}
          {index < media.length - 1 && (
            <button
              type="button"
              aria-label="Sonraki medya"
              className={`${ROUND} absolute right-2 top-1/2 -translate-y-1/2`}
              onClick={() => setIndex(index + 1)}
            >
              <ChevronRight size={20} />
            </button>
          )}
          <div className="mt-3 flex gap-1.5" aria-hidden="true">
            {media.map((m, i) => (
              <span
                key={`${i}:${m}`}
                className={`h-1.5 w-1.5 rounded-full ${i === index ? 'bg-white' : 'bg-white/40'}`}
              />
            ))}
          </div>
        </>
      )}
    </div>
  );
}

const FIELD =
  'min-w-0 flex-1 rounded-lg border border-gray-200 bg-white px-3 py-1.5 text-sm outline-none focus:border-blue-500 dark:border-white/10 dark:bg-white/5';

export function PostViewer({ posts, startIndex, onClose, onChange }: PostViewerProps) {
  const user = useAppStore((state) => state.user);
  const ownId = userIdOf(user);
  const [list, setList] = useState(posts);
  const listRef = useRef(posts);
  const [index, setIndex] = useState(() => Math.min(Math.max(0, startIndex), posts.length - 1));
  const [mediaIndex, setMediaIndex] = useState(0);
  const [draft, setDraft] = useState('');
  const [sending, setSending] = useState(false);
  const [replyTo, setReplyTo] = useState<string | null>(null);
  const [replyDraft, setReplyDraft] = useState('');
  const [commentsOpen, setCommentsOpen] = useState(false);
  const [likers, setLikers] = useState<LikersState | null>(null);
  // Like requests under way, by post or post/comment: a second click waits for the first.
  const likesRunning = useRef(new Set<string>());
  const [postLikesRunning, setPostLikesRunning] = useState<ReadonlySet<string>>(new Set());
  const root = useRef<HTMLDivElement>(null);
  const touchStart = useRef<number | null>(null);
  const wheel = useMemo(() => createWheelGate(), []);

  const post = list[index] as Post | undefined;
  const currentId = useRef(post?._id);
  useLayoutEffect(() => {
    currentId.current = post?._id;
  });

  /** Every change replaces the post in the copy and hands the whole copy back. */
  const updatePost = (postId: string, change: (p: Post) => Post) => {
    const next = listRef.current.map((p) => (p._id === postId ? change(p) : p));
    listRef.current = next;
    setList(next);
    onChange(next);
  };

  /** Another post: its first medium, and nothing typed or open from the one before. */
  const go = (target: number) => {
    if (target < 0 || target >= list.length) return;
    setIndex(target);
    setMediaIndex(0);
    setDraft('');
    setReplyTo(null);
    setReplyDraft('');
    setCommentsOpen(false);
  };

  const openProfile = (id: string) => {
    setLikers(null);
    onClose();
    openUserProfileInApp(id);
  };

  // The latest values for the one key listener.
  const keys = useRef({ index, likersOpen: likers !== null, go, onClose });
  useLayoutEffect(() => {
    keys.current = { index, likersOpen: likers !== null, go, onClose };
  });

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const { index: at, likersOpen, go: move, onClose: close } = keys.current;
      if (event.key === 'Escape') {
        event.preventDefault();
        if (likersOpen) setLikers(null);
        else close();
        return;
      }
      if (likersOpen || isTextEntry(event.target)) return;
      if (event.key === 'ArrowLeft') move(at - 1);
      else if (event.key === 'ArrowRight') move(at + 1);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  if (!post) return null;
  const postId = post._id;
  const liked = likedBy(post.likes, ownId);
  const me: PersonRef = { _id: ownId, name: user?.name || 'Siz' };
  const update: PostChange<Post> = (change) => updatePost(postId, change);

  const likePost = async () => {
    if (!ownId || likesRunning.current.has(postId)) return;
    likesRunning.current.add(postId);
    setPostLikesRunning(new Set(likesRunning.current));
    const wasLiked = liked;
    update((p) => ({ ...p, likes: flipLike(p.likes, ownId, !wasLiked) }));
    try {
      await sendPostLike(post, !wasLiked);
    } catch {
      // The flip is undone where it was made: here and in the list the viewer came from.
      updatePost(postId, (p) => ({ ...p, likes: flipLike(p.likes, ownId, wasLiked) }));
    } finally {
      likesRunning.current.delete(postId);
      setPostLikesRunning(new Set(likesRunning.current));
    }
  };

  const sendNewComment = async () => {
    const text = draft.trim();
    if (!text || sending) return;
    setDraft('');
    setSending(true);
    try {
      const stored = await sendComment(post, text);
      if (stored) {
        const commenter = stored.commenterId._id ? stored.commenterId : me;
        updatePost(postId, (p) => ({
          ...p,
          comments: [...p.comments, { ...stored, commenterId: post.isGroupPost ? me : commenter }],
        }));
      } else if (!post.isGroupPost) {
        const local: Comment = {
          _id: String(Date.now()),
          commenterId: me,
          commentText: text,
          likes: [],
          createdAt: new Date().toISOString(),
          replies: [],
          local: true,
        };
        updatePost(postId, (p) => ({ ...p, comments: [...p.comments, local] }));
      }
    } catch {
      if (currentId.current === postId) setDraft((current) => current || text);
    } finally {
      setSending(false);
    }
  };

  const likeComment = async (comment: Comment) => {
    if (!ownId || comment.local) return;
    const key = `${postId}/${comment._id}`;
    if (likesRunning.current.has(key)) return;
    likesRunning.current.add(key);
    const wasLiked = likedBy(comment.likes, ownId);
    const flip = (like: boolean) =>
      updatePost(postId, (p) =>
        withComment(p, comment._id, (c) => ({ ...c, likes: flipLike(c.likes, ownId, like) })),
      );
    flip(!wasLiked);
    try {
      const answered = await sendCommentLike(postId, comment._id);
      if (answered) updatePost(postId, (p) => mergeAnswered(p, answered));
    } catch {
      flip(wasLiked);
    } finally {
      likesRunning.current.delete(key);
    }
  };

  const sendReplyTo = async (comment: Comment) => {
    const text = replyDraft.trim();
    if (!text) return;
    setReplyDraft('');
    setReplyTo(null);
    try {
      const answered = await sendReply(postId, comment._id, text);
      if (answered) updatePost(postId, (p) => mergeAnswered(p, answered));
    } catch {
      // The answer goes back into its field, open under its comment.
      if (currentId.current === postId) {
        setReplyTo(comment._id);
        setReplyDraft((current) => current || text);
      }
    }
  };

  const showLikers = async (title: string, commentId?: string) => {
    try {
      const users = await fetchLikers(postId, commentId);
      if (users) setLikers({ title, users });
    } catch {
      // Nothing to show; the button stays.
    }
  };

  const onWheel = (event: WheelEvent) => {
    if (likers || !root.current) return;
    if (scrollsInside(event.target, root.current, event.deltaY)) return;
    const step = wheel(event.deltaY);
    if (step !== 0) go(index + step);
  };

  const onTouchEnd = (event: TouchEvent) => {
    const start = touchStart.current;
    touchStart.current = null;
    const end = event.changedTouches[0]?.clientY;
    if (start === null || end === undefined || !root.current) return;
    if (scrollsInside(event.target, root.current, start - end)) return;
    const step = swipeStep(start, end);
    if (step !== 0) go(index + step);
  };

  const author = post.createdBy;
  const groupPost = post.isGroupPost;
  const groupName = post.group?.groupName ?? '';
  const hasMedia = post.postMedia.length > 0;
  const likeBusy = postLikesRunning.has(postId);

  let body: ReactNode;
  if (hasMedia) {
    body = <ViewerMedia media={post.postMedia} index={mediaIndex} setIndex={setMediaIndex} />;
  } else {
    body = (
      <p className="max-h-full overflow-y-auto whitespace-pre-wrap break-words p-8 text-2xl font-medium text-white">
        {post.postText}
      </p>
    );
  }

  return createPortal(
    <div
      ref={root}
      data-testid="post-viewer"
      data-post-id={postId}
      className="fixed inset-0 z-[800] flex flex-col bg-black/90"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
      onWheel={onWheel}
      onTouchStart={(event) => {
        touchStart.current = event.touches[0]?.clientY ?? null;
      }}
      onTouchEnd={onTouchEnd}
    >
      <div className="flex items-center justify-between gap-2 p-3 text-white">
        <button type="button" aria-label="Kapat" className={ROUND} onClick={onClose}>
          <X size={20} />
        </button>
        <span className="text-sm" data-testid="viewer-counter">
          {index + 1} / {list.length}
        </span>
        <div className="flex gap-2">
          {index > 0 && (
            <button
              type="button"
              aria-label="Önceki gönderi"
              className={ROUND}
              onClick={() => go(index - 1)}
            >
              <ChevronLeft size={20} />
            </button>
          )}
          {index < list.length - 1 && (
            <button
              type="button"
              aria-label="Sonraki gönderi"
              className={ROUND}
              onClick={() => go(index + 1)}
            >
              <ChevronRight size={20} />
            </button>
          )}
        </div>
      </div>
      {/* The chat dock's launcher floats over the lower right corner: the side panel keeps clear of it. */}
      <div
        className="mx-auto flex min-h-0 w-full max-w-6xl flex-1 flex-col gap-3 px-3 pb-20 lg:flex-row lg:pb-3 lg:pr-20"
        onClick={(event) => {
          if (event.target === event.currentTarget) onClose();
        }}
      >
        <div className="flex min-h-0 flex-1 items-center justify-center">{body}</div>
        <aside className="flex max-h-full min-h-0 w-full flex-col gap-3 overflow-hidden rounded-xl bg-white p-4 dark:bg-gray-900 lg:w-[380px]">
          {groupPost && (
            <button
              type="button"
              title="Grubu aç"
              className="flex items-center gap-2 text-left"
              onClick={() => {
                onClose();
                openGroupOfPost(post);
              }}
            >
              <GroupBadge name={groupName} image={post.group?.groupImage} />
              <span className="min-w-0">
                <span className="block truncate text-sm font-semibold">{groupName}</span>
                <span className="block text-xs text-gray-500">grup paylaşımı</span>
              </span>
            </button>
          )}
          <button
            type="button"
            className="flex items-center gap-3 text-left"
            onClick={() => author && openProfile(author._id)}
          >
            <Avatar name={author?.name} image={displayProfileImage(author)} size={40} />
            <span className="min-w-0 flex-1">
              <span className="block truncate font-semibold">{author?.name || 'Anonim'}</span>
              <span className="text-xs text-gray-500">
                {compactTime(post.createdAt, 'viewer')} <AudienceIcon audience={post.whoCanSee} />
              </span>
            </span>
          </button>
          {hasMedia && post.postText && (
            <p className="max-h-40 shrink-0 overflow-y-auto whitespace-pre-wrap break-words text-sm">
              {post.postText}
            </p>
          )}
          <div className="flex flex-wrap items-center gap-1">
            <button
              type="button"
              aria-label="Beğen"
              aria-pressed={liked}
              aria-busy={likeBusy}
              className={`flex items-center gap-1.5 rounded-lg px-2 py-1 text-sm hover:bg-gray-100 dark:hover:bg-white/10 ${liked ? 'text-rose-500' : ''}`}
              onClick={() => void likePost()}
            >
              <Heart size={18} aria-hidden="true" fill={liked ? 'currentColor' : 'none'} />
              {post.showLikeCount && (
                <span data-testid="viewer-like-count">{post.likes.length}</span>
              )}
            </button>
            {canListLikers(post, ownId) && (
              <button
                type="button"
                className="rounded-lg px-2 py-1 text-sm text-blue-600 hover:bg-gray-100 dark:text-blue-400 dark:hover:bg-white/10"
                onClick={() => void showLikers('Post Beğenileri')}
              >
                Beğenenler
              </button>
            )}
            <button
              type="button"
              aria-label="Yorumlar"
              aria-expanded={commentsOpen}
              className="flex items-center gap-1.5 rounded-lg px-2 py-1 text-sm hover:bg-gray-100 dark:hover:bg-white/10"
              onClick={() => setCommentsOpen((open) => !open)}
            >
              <MessageCircle size={18} aria-hidden="true" />
              {post.comments.length}
            </button>
            <SaveButton post={post} update={update} />
            <ShareButton post={post} />
            <ReportButton post={post} />
          </div>
          <div
            className={`${commentsOpen ? 'flex' : 'hidden'} min-h-0 flex-1 flex-col gap-3 lg:flex`}
          >
            <div
              className="min-h-0 flex-1 space-y-3 overflow-y-auto pr-1"
              data-testid="viewer-comments"
            >
              {post.comments.length === 0 && (
                <p className="text-sm text-gray-500">Henüz yorum yok</p>
              )}
              {post.comments.map((comment) => {
                const commentLiked = likedBy(comment.likes, ownId);
                const interactive = !groupPost && !comment.local;
                return (
                  <div key={comment._id} data-testid="viewer-comment" className="space-y-1">
                    <button
                      type="button"
                      className="flex w-full gap-2 text-left"
                      onClick={() =>
                        comment.commenterId._id && openProfile(comment.commenterId._id)
                      }
                    >
                      <Initial name={comment.commenterId.name} />
                      <span className="min-w-0 flex-1">
                        <span className="flex items-baseline gap-2">
                          <span className="truncate text-sm font-semibold">
                            {comment.commenterId.name || 'Bilinmeyen'}
                          </span>
                          <span className="text-xs text-gray-500">
                            {compactTime(comment.createdAt, 'viewer')}
                          </span>
                        </span>
                        <span className="block whitespace-pre-wrap break-words text-sm">
                          {comment.commentText}
                        </span>
                      </span>
                    </button>
                    {interactive && (
                      <div className="flex gap-3 pl-10 text-xs text-gray-500">
                        <button
                          type="button"
                          aria-label="Yorumu beğen"
                          aria-pressed={commentLiked}
                          className={commentLiked ? 'text-rose-500' : 'hover:text-rose-500'}
                          onClick={() => void likeComment(comment)}
                        >
                          ❤{comment.likes.length > 0 ? ` ${comment.likes.length}` : ''}
                        </button>
                        {comment.likes.length > 0 && (
                          <button
                            type="button"
                            className="hover:underline"
                            onClick={() => void showLikers('Yorum Beğenileri', comment._id)}
                          >
                            Beğenenler
                          </button>
                        )}
                        <button
                          type="button"
                          className="hover:underline"
                          onClick={() => {
                            setReplyTo((open) => (open === comment._id ? null : comment._id));
                            setReplyDraft('');
                          }}
                        >
                          Yanıtla
                        </button>
                      </div>
                    )}
                    {comment.replies.map((reply) => (
                      <div key={reply._id} className="flex gap-2 pl-10" data-testid="viewer-reply">
                        <Initial name={reply.userId.name} />
                        <div className="min-w-0 text-sm">
                          <span className="font-semibold">{reply.userId.name || 'Bilinmeyen'}</span>{' '}
                          <span className="whitespace-pre-wrap break-words">{reply.replyText}</span>
                        </div>
                      </div>
                    ))}
                    {interactive && replyTo === comment._id && (
                      <div className="flex gap-2 pl-10">
                        <input
                          autoFocus
                          value={replyDraft}
                          placeholder="Yanıt yaz..."
                          aria-label="Yanıt yaz..."
                          maxLength={POST_LIMITS.replyMax}
                          className={FIELD}
                          onChange={(event) => setReplyDraft(event.target.value)}
                          onKeyDown={(event) => {
                            if (event.key === 'Enter' && !event.nativeEvent.isComposing) {
                              event.preventDefault();
                              void sendReplyTo(comment);
                            }
                          }}
                        />
                        <button
                          type="button"
                          aria-label="Yanıtı gönder"
                          disabled={!replyDraft.trim()}
                          className="rounded-lg bg-blue-600 px-2 text-white disabled:opacity-50"
                          onClick={() => void sendReplyTo(comment)}
                        >
                          ↵
                        </button>
                      </div>
                    )}
                  </div>
                );
              })}
            </div>
            <div className="flex gap-2">
              <input
                value={draft}
                placeholder="Yorum yaz..."
                aria-label="Yorum yaz..."
                maxLength={POST_LIMITS.commentMax}
                className={FIELD}
                onChange={(event) => setDraft(event.target.value)}
                onKeyDown={(event) => {
                  if (event.key === 'Enter' && !event.nativeEvent.isComposing) {
                    event.preventDefault();
                    void sendNewComment();
                  }
                }}
              />
              <button
                type="button"
                aria-label="Yorumu gönder"
                disabled={sending || !draft.trim()}
                className="rounded-lg bg-blue-600 px-3 text-sm font-medium text-white disabled:opacity-50"
                onClick={() => void sendNewComment()}
              >
                Gönder
              </button>
            </div>
          </div>
        </aside>
      </div>
      {likers && !groupPost && (
        <LikersDialog likers={likers} onClose={() => setLikers(null)} onOpenProfile={openProfile} />
      )}
    </div>,
    document.body,
  );
}
