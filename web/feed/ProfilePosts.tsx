import { Bookmark, NotebookPen, type LucideIcon } from 'lucide-react';
/**
 * The posts of profiles: the own "Paylaşımlar" and "Kayıtlılar" tabs and another user's posts.
 * A tile opens the viewer over the list it belongs to; the viewer's changes replace that list.
 */
import { useEffect, useState } from 'react';
import { ConfirmModal } from '../core/shell';
import { deletePost, fetchSaved, fetchUserPosts } from './postsApi';
import { PostTile } from './PostTile';
import { useFeedStore } from './store';
import type { Post, PersonRef } from './types';
import { usePostViewer } from './usePostViewer';

const GRID = 'grid grid-cols-2 gap-3 sm:grid-cols-3';

function Spinner() {
  return (
    <div className="flex justify-center py-10" role="status" aria-label="Yükleniyor">
      <div className="h-7 w-7 animate-spin rounded-full border-4 border-gray-300 border-t-blue-600" />
    </div>
  );
}

function Empty({ icon: Icon, text }: { icon: LucideIcon; text: string }) {
  return (
    <div className="flex flex-col items-center gap-2 py-10 text-center text-gray-500">
      <Icon size={36} aria-hidden="true" />
      <p>{text}</p>
    </div>
  );
}

const replaceOwnPosts = (posts: Post[]) =>
  useFeedStore.getState().updateItems('ownPosts', () => posts);

export function OwnPostsTab() {
  const { items: posts, loaded } = useFeedStore((state) => state.ownPosts);
  const viewer = usePostViewer(replaceOwnPosts);
  const [asking, setAsking] = useState<Post | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);

  const remove = async (post: Post) => {
    setAsking(null);
    setDeleting(post._id);
    try {
      if (await deletePost(post._id)) {
        useFeedStore
          .getState()
          .updateItems('ownPosts', (all) => all.filter((p) => p._id !== post._id));
        if (viewer.holds(post._id)) viewer.close();
      }
    } catch (error) {
      console.error('Delete post error:', error);
    } finally {
      setDeleting(null);
    }
  };

  if (!loaded) return <Spinner />;
  return (
    <>
      {posts.length === 0 ? (
        <Empty icon={NotebookPen} text="Henüz paylaşım yok." />
      ) : (
        <div className={GRID} data-testid="own-posts">
          {posts.map((post, index) => (
            <PostTile
              key={post._id}
              post={post}
              onOpen={() => viewer.open(posts, index)}
              onDelete={setAsking}
              deleting={deleting === post._id}
            />
          ))}
        </div>
      )}
      {viewer.element}
      <ConfirmModal
        open={asking !== null}
        danger
        title="Paylaşımı Sil"
        message="Bu paylaşımı kalıcı olarak silmek istediğinize emin misiniz?"
        confirmLabel="Sil"
        onConfirm={() => asking && void remove(asking)}
        onCancel={() => setAsking(null)}
      />
    </>
  );
}

/** A list loaded each time it is shown; failures show an empty list. */
function useLoadedPosts(
  load: () => Promise<Post[] | null>,
  key: string,
): [Post[] | null, (posts: Post[]) => void] {
  const [posts, setPosts] = useState<{ key: string; list: Post[] } | null>(null);
  useEffect(() => {
    let live = true;
    load()
      .catch((error: unknown) => {
        console.error('Posts load error:', error);
        return [];
      })
      .then((list) => {
        if (live) setPosts({ key, list: list ?? [] });
      });
    return () => {
      live = false;
    };
    // The key names what is loaded; `load` is made anew on every render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return [posts?.key === key ? posts.list : null, (list) => setPosts({ key, list })];
}

export function SavedPostsTab() {
  const [posts, setPosts] = useLoadedPosts(fetchSaved, 'saved');
  const viewer = usePostViewer(setPosts);
  if (posts === null) return <Spinner />;
  if (posts.length === 0) return <Empty icon={Bookmark} text="Henüz kayıtlı paylaşım yok." />;
  return (
    <>
      <div className={GRID} data-testid="saved-posts">
        {posts.map((post, index) => (
          <PostTile
            key={post._id}
            post={post}
            wordCounts
            onOpen={() => viewer.open(posts, index)}
          />
        ))}
      </div>
      {viewer.element}
    </>
  );
}

/** Another user's posts on their profile; each gets that user as author when it names none. */
export function UserPosts({ user }: { user: PersonRef }) {
  const [posts, setPosts] = useLoadedPosts(async () => {
    const { ok, posts: list } = await fetchUserPosts(user._id);
    return ok ? list.map((p) => (p.createdBy ? p : { ...p, createdBy: user })) : [];
  }, user._id);
  const viewer = usePostViewer(setPosts);

  return (
    <section aria-label="Paylaşımlar" data-testid="user-posts">
      <h2 className="mb-2 text-lg font-semibold">Paylaşımlar{posts === null && '…'}</h2>
      {posts !== null && posts.length === 0 && <p className="text-gray-500">Paylaşım yok</p>}
      {posts !== null && posts.length > 0 && (
        <div className={GRID}>
          {posts.map((post, index) => (
            <PostTile key={post._id} post={post} onOpen={() => viewer.open(posts, index)} />
          ))}
        </div>
      )}
      {viewer.element}
    </section>
  );
}
