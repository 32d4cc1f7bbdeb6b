import { Search } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Avatar } from '../core/components/Avatar';
import { openUserProfileInApp } from '../core/shell';
import { useAppStore } from '../core/store';
import { SEARCH_DELAY_MS, searchQuery, searchUsers, type FoundUser } from './userSearch';

interface SearchState {
  /** The query this state belongs to; the state of another query is not shown. */
  query: string | null;
  searching: boolean;
  error: string | null;
  results: FoundUser[];
}

const IDLE: SearchState = { query: null, searching: false, error: null, results: [] };

/** "Yeni kişi bul": searches 300 ms after the last change; a newer change cancels the search. */
export function UserSearch() {
  const [text, setText] = useState('');
  const [stored, setStored] = useState<SearchState>(IDLE);
  const hasToken = useAppStore((s) => Boolean(s.token));
  const query = searchQuery(text);
  const state = query !== null && stored.query === query ? stored : IDLE;

  useEffect(() => {
    if (query === null || !hasToken) return;
    const controller = new AbortController();
    const timer = setTimeout(() => {
      setStored({ query, searching: true, error: null, results: [] });
      void searchUsers(query, controller.signal).then((outcome) => {
        if (controller.signal.aborted) return;
        setStored(
          'users' in outcome
            ? { query, searching: false, error: null, results: outcome.users }
            : { query, searching: false, error: outcome.error, results: [] },
        );
      });
    }, SEARCH_DELAY_MS);
    return () => {
      clearTimeout(timer);
      controller.abort();
    };
  }, [query, hasToken]);

  const noMatch =
    state.query !== null && !state.searching && state.error === null && state.results.length === 0;

  return (
    <div data-testid="user-search">
      <div className="relative">
        <Search
          size={16}
          aria-hidden="true"
          className="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-gray-400"
        />
        <input
          type="search"
          value={text}
          placeholder="En az 3 harf (veya kullanıcı ID’si)…"
          aria-label="Yeni kişi bul"
          className="w-full rounded-lg border border-gray-200 bg-white py-2 pl-9 pr-3 text-sm outline-none focus:border-blue-500 dark:border-white/10 dark:bg-white/5"
          onChange={(event) => setText(event.target.value)}
        />
      </div>
      {state.searching && <p className="mt-2 text-sm text-gray-500">Aranıyor…</p>}
      {state.error && (
        <p role="alert" className="mt-2 text-sm text-red-500">
          {state.error}
        </p>
      )}
      {noMatch && <p className="mt-2 text-sm text-gray-500">Eşleşen kullanıcı yok</p>}
      {state.results.length > 0 && (
        <ul className="mt-2 divide-y divide-gray-100 dark:divide-white/5">
          {state.results.map((user) => (
            <li key={user.id}>
              <button
                type="button"
                data-testid="search-result"
                data-user-id={user.id}
                className="flex w-full items-center gap-3 rounded-lg px-2 py-2 text-left hover:bg-gray-100 dark:hover:bg-white/5"
                onClick={() => openUserProfileInApp(user.id)}
              >
                <Avatar name={user.name} image={user.profileImage} size={40} />
                <span className="truncate font-medium">{user.name}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
