import { ImagePlus, Loader2, Plus, RefreshCw, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { Avatar } from '../../core/components/Avatar';
import { useAppStore } from '../../core/store';
import { StoryViewer } from '../../feed';
import { isMember } from '../model';
import { useGroupPage } from '../page/groupPage';
import { Modal } from '../structure/Modal';
import { uploadGroupFile } from '../text/channelApi';
import { byPosition } from '../structure/tree';
import { GroupPostCard } from './GroupPostCard';
import {
  homeApi,
  storiesByAuthor,
  viewerStoryOf,
  type GroupPostView,
  type GroupStoryView,
} from './homeApi';

const MAX_MEDIA = 4;

/** The group's home: stories, the post composer and the posts. Members only. */
export function GroupHomeView() {
  const page = useGroupPage();
  const { group, ownId, perms } = page;
  const member = isMember(group, ownId);
  const api = homeApi(group._id);
  const [posts, setPosts] = useState<GroupPostView[] | null>(null);
  const [postsError, setPostsError] = useState<string | null>(null);
  const [stories, setStories] = useState<GroupStoryView[] | null>(null);
  const [storiesError, setStoriesError] = useState(false);
  const [storyOpen, setStoryOpen] = useState(false);
  // The author whose stories are playing; the list itself follows the latest load.
  const [watching, setWatching] = useState<string | null>(null);

  const load = useCallback(async () => {
    const calls = homeApi(group._id);
    await Promise.all([
      calls.posts().then(
        (list) => {
          setPosts(list);
          setPostsError(null);
        },
        () => setPostsError('Gönderiler yüklenemedi'),
      ),
      calls.stories().then(
        (list) => {
          setStories(list);
          setStoriesError(false);
        },
        () => setStoriesError(true),
      ),
    ]);
  }, [group._id]);

  useEffect(() => {
    if (member) void load();
  }, [member, load]);

  if (!member)
    return (
      <div
        className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center"
        data-testid="group-home"
      >
        <h2 className="text-xl font-semibold">Grup ana sayfası</h2>
        <p className="text-gray-500">Bu grubun ana sayfasını görmek için üye olmalısın.</p>
      </div>
    );

  const authors = stories ? storiesByAuthor(stories) : [];
  const canStory = perms.createStories !== false;
  const watched = authors.find((list) => list[0].author._id === watching)?.map(viewerStoryOf);
  // The like's outcome shows in the reloaded list; a failure of either leaves the story as it was.
  const likeStory = async (story: { _id: string }) => {
    await api.likeStory(story._id).catch(() => undefined);
    await api.stories().then(setStories, () => undefined);
  };
  return (
    <div className="h-full overflow-y-auto" data-testid="group-home">
      <div className="mx-auto max-w-2xl space-y-4 p-4">
        <header className="flex items-center justify-between">
          <div>
            <h2 className="text-xl font-bold">Ana sayfa</h2>
            <p className="text-sm text-gray-500">{group.groupName}</p>
          </div>
          <button
            type="button"
            onClick={() => void load()}
            className="flex items-center gap-1 rounded px-2 py-1 text-sm hover:bg-black/5 dark:hover:bg-white/10"
          >
            <RefreshCw size={14} /> Yenile
          </button>
        </header>
        {storiesError && <p className="text-sm text-red-500">Hikayeler yüklenemedi</p>}
        {stories && (authors.length > 0 || canStory) && (
          <div className="flex gap-3 overflow-x-auto pb-1" data-testid="story-row">
            {canStory && (
              <button
                type="button"
                onClick={() => setStoryOpen(true)}
                className="flex w-16 shrink-0 flex-col items-center gap-1 text-xs"
              >
                <span className="flex h-14 w-14 items-center justify-center rounded-full bg-gray-200 dark:bg-white/10">
                  <Plus size={20} />
                </span>
                Hikaye
              </button>
            )}
            {authors.map((list) => {
              const author = list[0].author;
              return (
                <button
                  type="button"
                  key={author._id}
                  onClick={() => setWatching(author._id)}
                  className="relative flex w-16 shrink-0 flex-col items-center gap-1 text-xs"
                  title={author.name}
                  data-testid="group-story-circle"
                >
                  <span className="rounded-full p-0.5 ring-2 ring-pink-500">
                    <Avatar name={author.name || '?'} image={author.image} size={52} />
                  </span>
                  {list.length > 1 && (
                    <span className="absolute right-0 top-0 rounded-full bg-blue-600 px-1 text-[10px] text-white">
                      {list.length}
                    </span>
                  )}
                  <span className="w-full truncate text-center">{author.name}</span>
                </button>
              );
            })}
          </div>
        )}
        {perms.createPosts !== false && <PostComposer onPosted={() => void load()} />}
        {postsError ? (
          <p className="text-sm text-red-500">{postsError}</p>
        ) : posts === null ? (
          <p className="text-sm text-gray-500">Yükleniyor...</p>
        ) : posts.length === 0 ? (
          <p className="text-sm text-gray-500">Henüz gönderi yok.</p>
        ) : (
          posts.map((post) => <GroupPostCard key={post._id} post={post} member={member} />)
        )}
      </div>
      {watched && watched.length > 0 && (
        <StoryViewer
          stories={watched}
          startIndex={0}
          onClose={() => setWatching(null)}
          onLike={likeStory}
          onOpenProfile={(userId) => {
            setWatching(null);
            page.openProfile(userId);
          }}
        />
      )}
      {storyOpen && (
        <StoryDialog
          onClose={() => setStoryOpen(false)}
          onShared={() => {
            setStoryOpen(false);
            void api.stories().then(setStories, () => setStoriesError(true));
          }}
        />
      )}
    </div>
  );
}

function useUploads() {
  const page = useGroupPage();
  const [progress, setProgress] = useState<number | null>(null);
  const upload = async (files: File[]) => {
    const urls: string[] = [];
    for (const [i, file] of files.entries()) {
      const url = (
        await uploadGroupFile(
          page.group._id,
          file,
          (f) => setProgress((i + f) / files.length),
          new AbortController().signal,
        )
      ).fileUrl;
      urls.push(url);
    }
    setProgress(null);
    return urls;
  };
  return { progress, upload, reset: () => setProgress(null) };
}

function PostComposer({ onPosted }: { onPosted: () => void }) {
  const page = useGroupPage();
  const user = useAppStore((s) => s.user);
  const [text, setText] = useState('');
  const [files, setFiles] = useState<File[]>([]);
  const [sending, setSending] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const uploads = useUploads();
  const share = async () => {
    if (sending || (!text.trim() && files.length === 0)) return;
    setSending(true);
    try {
      const media = await uploads.upload(files);
      await homeApi(page.group._id).createPost(text.trim(), media);
      setText('');
      setFiles([]);
      onPosted();
    } catch {
      uploads.reset();
    } finally {
      setSending(false);
    }
  };
  return (
    <div className="rounded-xl bg-white p-3 shadow-sm dark:bg-gray-800" data-testid="post-composer">
      <div className="flex gap-2">
        <Avatar
          name={String(user?.name ?? '')}
          image={typeof user?.profileImage === 'string' ? user.profileImage : undefined}
          size={36}
        />
        <textarea
          rows={2}
          value={text}
          placeholder="Bir şeyler paylaş..."
          onChange={(e) => setText(e.target.value)}
          className="flex-1 resize-none rounded bg-gray-100 px-2 py-1 text-sm dark:bg-white/5"
        />
      </div>
      {files.length > 0 && (
        <div className="mt-2 flex gap-2">
          {files.map((file, i) => (
            <span
              key={`${file.name}-${i}`}
              className="relative rounded bg-gray-100 px-2 py-1 text-xs dark:bg-white/5"
            >
              {file.name}
              <button
                type="button"
                aria-label={`${file.name} kaldır`}
                className="ml-1"
                onClick={() => setFiles((f) => f.filter((_, j) => j !== i))}
              >
                <X size={10} />
              </button>
            </span>
          ))}
        </div>
      )}
      {uploads.progress !== null && (
        <progress
          max={1}
          value={uploads.progress}
          className="mt-2 h-1.5 w-full"
          aria-label="Yükleniyor"
        />
      )}
      <div className="mt-2 flex justify-between">
        <button
          type="button"
          onClick={() => input.current?.click()}
          className="flex items-center gap-1 text-sm text-gray-500"
        >
          <ImagePlus size={16} /> Fotoğraf / Video Ekle
        </button>
        <button
          type="button"
          disabled={sending || (!text.trim() && files.length === 0)}
          onClick={() => void share()}
          className="rounded bg-blue-600 px-3 py-1 text-sm text-white disabled:opacity-50"
        >
          {sending ? 'Yükleniyor...' : 'Paylaş'}
        </button>
      </div>
      <input
        ref={input}
        type="file"
        accept="image/*,video/*"
        multiple
        hidden
        onChange={(e) => {
          setFiles(Array.from(e.target.files ?? []).slice(0, MAX_MEDIA));
          e.target.value = '';
        }}
      />
    </div>
  );
}

function StoryDialog({ onClose, onShared }: { onClose: () => void; onShared: () => void }) {
  const page = useGroupPage();
  const [file, setFile] = useState<File | null>(null);
  const [text, setText] = useState('');
  const [audience, setAudience] = useState('');
  const [sending, setSending] = useState(false);
  const [error, setError] = useState('');
  const input = useRef<HTMLInputElement>(null);
  const uploads = useUploads();
  const share = async () => {
    setSending(true);
    setError('');
    let media: string[] = [];
    try {
      media = file ? await uploads.upload([file]) : [];
    } catch {
      setError('Yükleme hatası');
      setSending(false);
      return;
    }
    try {
      await homeApi(page.group._id).createStory(text.trim(), media, audience || null);
      onShared();
    } catch {
      setSending(false);
    }
  };
  return (
    <Modal title="Hikaye" onClose={onClose}>
      <div className="space-y-3 text-sm">
        <button
          type="button"
          onClick={() => input.current?.click()}
          className="rounded bg-gray-100 px-3 py-2 dark:bg-white/5"
        >
          {file ? `Değiştir (${file.name})` : 'Fotoğraf / Video ekle'}
        </button>
        <input
          ref={input}
          type="file"
          accept="image/*,video/*"
          hidden
          onChange={(e) => setFile(e.target.files?.[0] ?? null)}
        />
        <textarea
          maxLength={200}
          value={text}
          placeholder="Hikayeye metin ekle..."
          onChange={(e) => setText(e.target.value)}
          className="w-full rounded bg-gray-100 px-2 py-1 dark:bg-white/5"
        />
        <select
          aria-label="Kimler görsün"
          value={audience}
          onChange={(e) => setAudience(e.target.value)}
          className="w-full rounded bg-gray-100 px-2 py-1 dark:bg-white/5"
        >
          <option value="">Tüm üyeler</option>
          {byPosition(page.group.roles, 999).map((role) => (
            <option key={role._id} value={role._id}>
              Sadece {role.roleName}
            </option>
          ))}
        </select>
        {uploads.progress !== null && (
          <progress max={1} value={uploads.progress} className="h-1.5 w-full" />
        )}
        {error && <p className="text-red-500">{error}</p>}
        <div className="flex justify-end gap-2">
          <button type="button" onClick={onClose} className="rounded px-3 py-1.5">
            İptal
          </button>
          <button
            type="button"
            disabled={sending || (!file && !text.trim())}
            onClick={() => void share()}
            className="rounded bg-blue-600 px-3 py-1.5 text-white disabled:opacity-50"
          >
            {sending ? 'Paylaşılıyor...' : 'Hikaye Paylaş'}
          </button>
        </div>
        {sending && <Loader2 size={14} className="animate-spin" />}
      </div>
    </Modal>
  );
}
