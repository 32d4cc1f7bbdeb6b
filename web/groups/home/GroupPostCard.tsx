import { Heart, MessageCircle } from 'lucide-react';
import { useState } from 'react';
import { Avatar } from '../../core/components/Avatar';
import { ReportButton, SaveButton, ShareButton, compactTime, type PostChange } from '../../feed';
import { MediaPreview, type MediaPreviewTarget } from '../../messaging';
import { isVideoSource } from '../../core/api';
import { ProtectedImage } from '../../core/components/ProtectedImage';
import { openGroup } from '../groupActions';
import { useGroupPage } from '../page/groupPage';
import { authorOf, homeApi, withOlderComments, type GroupPostView } from './homeApi';
import { openPostMedia } from './openPostMedia';

const TEXT_LIMIT = 300;

/** A group post with likes and comments on the group's own endpoints. */
export function GroupPostCard({ post, member }: { post: GroupPostView; member: boolean }) {
  const page = useGroupPage();
  const { group, ownId } = page;
  const api = homeApi(group._id);
  const [likes, setLikes] = useState(post.likes);
  const [comments, setComments] = useState(post.comments);
  const [commentCount, setCommentCount] = useState(post.commentCount);
  const [olderLeft, setOlderLeft] = useState(post.commentCount > post.comments.length);
  const [loadingOlder, setLoadingOlder] = useState(false);
  const [olderFailed, setOlderFailed] = useState(false);
  const [saved, setSaved] = useState(post.isSavedByMe);
  // A reload ("Yenile", coming back) hands a new copy of the post: what the service answered
  // replaces what this card changed locally since.
  const [shown, setShown] = useState(post);
  if (shown !== post) {
    setShown(post);
    setLikes(post.likes);
    setComments(post.comments);
    setCommentCount(post.commentCount);
    setOlderLeft(post.commentCount > post.comments.length);
    setOlderFailed(false);
    setSaved(post.isSavedByMe);
  }
  const [expanded, setExpanded] = useState(false);
  const [commentsOpen, setCommentsOpen] = useState(false);
  const [comment, setComment] = useState('');
  const [commenting, setCommenting] = useState(false);
  const [preview, setPreview] = useState<MediaPreviewTarget | null>(null);
  const [mediaError, setMediaError] = useState(false);
  // What saving, sharing and reporting name the post by: a group post of this group.
  const ref = {
    _id: post._id,
    postText: post.postText,
    isGroupPost: true,
    groupId: group._id,
    group: { _id: group._id, groupName: group.groupName, groupImage: group.groupImage },
    isSavedByMe: saved,
  };
  const updateSaved: PostChange<typeof ref> = (change) =>
    setSaved((current) => change({ ...ref, isSavedByMe: current }).isSavedByMe);
  const liked = likes.includes(ownId);
  const long = post.postText.length > TEXT_LIMIT;

  const like = async () => {
    const before = likes;
    setLikes(liked ? likes.filter((id) => id !== ownId) : [...likes, ownId]);
    try {
      await api.likePost(post._id);
    } catch {
      setLikes(before);
    }
  };
  const openMedia = async (src: string) => {
    setMediaError(false);
    const outcome = await openPostMedia(src);
    if (outcome === 'preview')
      setPreview({ url: src, kind: isVideoSource(src) ? 'video' : 'image' });
    if (outcome === 'failed') setMediaError(true);
  };
  const loadOlderComments = async () => {
    const first = comments[0];
    if (!first || loadingOlder) return;
    setLoadingOlder(true);
    setOlderFailed(false);
    try {
      const page = await api.olderComments(post._id, first._id);
      setComments((c) => withOlderComments(c, page.comments));
      setOlderLeft(page.hasMore);
    } catch {
      setOlderFailed(true);
    } finally {
      setLoadingOlder(false);
    }
  };
  const sendComment = async () => {
    const text = comment.trim();
    if (!text || commenting) return;
    setCommenting(true);
    setComment('');
    try {
      const answer = await api.comment(post._id, text);
      if (answer) {
        const me = group.members.find((m) => m.memberID._id === ownId)?.memberID;
        setComments((c) => [
          ...c,
          {
            _id: String(answer._id ?? Date.now()),
            commenter: { ...authorOf(answer.commenterId), name: me?.name || 'Siz' },
            commentText: text,
          },
        ]);
        setCommentCount((n) => n + 1);
      }
    } catch {
      setComment(text);
    } finally {
      setCommenting(false);
    }
  };

  return (
    <article
      className="rounded-xl bg-white p-4 shadow-sm dark:bg-gray-800"
      data-testid="group-post"
    >
      <div className="mb-2 flex items-center justify-between">
        <button
          type="button"
          title="Grubu aç"
          onClick={() => openGroup(group._id)}
          className="flex items-center gap-2 text-sm font-medium"
        >
          <Avatar name={group.groupName} image={group.groupImage} size={24} />
          {group.groupName}
        </button>
        {post.isPinned && <span className="text-xs text-yellow-600">Sabitlendi</span>}
      </div>
      <div className="mb-2 flex items-center gap-2">
        <button type="button" title="Profili aç" onClick={() => page.openProfile(post.author._id)}>
          <Avatar name={post.author.name || 'Bilinmeyen'} image={post.author.image} size={40} />
        </button>
        <span>
          <button
            type="button"
            title="Profili aç"
            onClick={() => page.openProfile(post.author._id)}
            className="block font-semibold hover:underline"
          >
            {post.author.name || 'Bilinmeyen'}
          </button>
          <span className="text-xs text-gray-500">{compactTime(post.createdAt, 'card')}</span>
        </span>
      </div>
      {post.postText && (
        <p className="whitespace-pre-wrap break-words text-sm" data-testid="post-text">
          {long && !expanded ? `${post.postText.slice(0, TEXT_LIMIT)}...` : post.postText}
          {long && (
            <button
              type="button"
              className="ml-1 text-blue-500"
              onClick={() => setExpanded((v) => !v)}
            >
              {expanded ? 'Küçült' : 'Devamını oku'}
            </button>
          )}
        </p>
      )}
      {post.postMedia.length > 0 && (
        <div className={`mt-2 grid gap-1 ${post.postMedia.length > 1 ? 'grid-cols-2' : ''}`}>
          {post.postMedia.map((src) => (
            <button
              key={src}
              type="button"
              title="Yeni pencerede aç"
              data-testid="group-post-media"
              onClick={() => void openMedia(src)}
              className="block"
            >
              <ProtectedImage src={src} className="max-h-80 w-full rounded-lg object-cover" />
            </button>
          ))}
        </div>
      )}
      {mediaError && (
        <p role="alert" className="mt-1 text-xs text-red-500">
          Medya açılamadı
        </p>
      )}
      <MediaPreview target={preview} onClose={() => setPreview(null)} />
      <div className="mt-3 flex flex-wrap items-center gap-4 text-sm text-gray-500">
        <button
          type="button"
          aria-label="Beğen"
          aria-pressed={liked}
          disabled={!member}
          onClick={() => void like()}
          className={`flex items-center gap-1 ${liked ? 'text-red-500' : ''}`}
        >
          <Heart size={16} fill={liked ? 'currentColor' : 'none'} />{' '}
          {likes.length > 0 && likes.length}
        </button>
        {member && (
          <button
            type="button"
            aria-label="Yorumlar"
            onClick={() => setCommentsOpen((v) => !v)}
            className="flex items-center gap-1"
          >
            <MessageCircle size={16} /> {commentCount > 0 && commentCount}
          </button>
        )}
        <SaveButton post={ref} update={updateSaved} />
        <ShareButton post={ref} />
        <ReportButton post={ref} />
      </div>
      {commentsOpen && member && (
        <div className="mt-3 space-y-2 border-t border-gray-200 pt-3 dark:border-white/10">
          {olderLeft && (
            <button
              type="button"
              data-testid="older-comments"
              disabled={loadingOlder}
              onClick={() => void loadOlderComments()}
              className="text-sm text-blue-600 disabled:opacity-60"
            >
              {loadingOlder ? 'Yükleniyor...' : `Önceki yorumları gör (${commentCount - comments.length})`}
            </button>
          )}
          {olderFailed && <p className="text-sm text-red-600">Yorumlar yüklenemedi</p>}
          {comments.map((c) => (
            <div key={c._id} className="flex gap-2 text-sm">
              <Avatar name={c.commenter.name || 'Bilinmeyen'} image={c.commenter.image} size={32} />
              <span>
                <span className="block font-medium">{c.commenter.name || 'Bilinmeyen'}</span>
                {c.commentText}
              </span>
            </div>
          ))}
          <div className="flex gap-2">
            <input
              value={comment}
              placeholder="Yorum yaz..."
              onChange={(e) => setComment(e.target.value)}
              onKeyDown={(e) => e.key === 'Enter' && void sendComment()}
              className="flex-1 rounded bg-gray-100 px-2 py-1 text-sm dark:bg-white/5"
            />
            <button
              type="button"
              disabled={commenting || !comment.trim()}
              onClick={() => void sendComment()}
              className="rounded bg-blue-600 px-3 py-1 text-sm text-white disabled:opacity-50"
            >
              Gönder
            </button>
          </div>
        </div>
      )}
    </article>
  );
}
