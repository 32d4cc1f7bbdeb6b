/** "Keşfet": public posts as a grid, filtered locally by text, author and group. */
import { Search } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { loadExplore } from './loads';
import { mergeById } from './postState';
import { PostTile, TilePlaceholder } from './PostTile';
import { matchesSearch } from './search';
import { useFeedStore } from './store';
import type { Post } from './types';
import { usePostViewer } from './usePostViewer';

const mergeIntoExplore = (changed: Post[]) =>
  useFeedStore.getState().updateItems('explore', (all) => mergeById(all, changed));

export function ExplorePage() {
  const { items: posts, loading, loaded } = useFeedStore((state) => state.explore);
  const [query, setQuery] = useState('');
  const viewer = usePostViewer(mergeIntoExplore);

  useEffect(() => {
    void loadExplore();
  }, []);

  const shown = useMemo(() => posts.filter((post) => matchesSearch(post, query)), [posts, query]);

  return (
    <div className="mx-auto w-full max-w-5xl space-y-5 p-6" data-testid="explore-page">
      <h1 className="text-2xl font-bold">Keşfet</h1>
      <label className="relative block">
        <Search
          size={18}
          aria-hidden="true"
          className="absolute left-3 top-1/2 -translate-y-1/2 text-gray-400"
        />
        <input
          type="search"
          value={query}
          placeholder="Gönderi, kişi veya grup ara..."
          aria-label="Gönderi, kişi veya grup ara..."
          className="w-full rounded-xl border border-gray-200 bg-white py-2.5 pl-10 pr-3 outline-none focus:border-blue-500 dark:border-white/10 dark:bg-white/5"
          onChange={(event) => setQuery(event.target.value)}
        />
      </label>
      {loading && !loaded ? (
        <div className="grid grid-cols-2 gap-3 sm:grid-cols-3 lg:grid-cols-4" aria-busy="true">
          {Array.from({ length: 12 }, (_, i) => (
            <TilePlaceholder key={i} />
          ))}
        </div>
      ) : shown.length === 0 ? (
        <p className="py-16 text-center text-gray-500">
          {query.trim() ? 'Sonuç bulunamadı' : 'Henüz keşfedilecek gönderi yok'}
        </p>
      ) : (
        <div
          className="grid grid-cols-2 gap-3 sm:grid-cols-3 lg:grid-cols-4"
          data-testid="explore-grid"
        >
          {shown.map((post, index) => (
            <PostTile key={post._id} post={post} onOpen={() => viewer.open(shown, index)} />
          ))}
        </div>
      )}
      {viewer.element}
    </div>
  );
}
