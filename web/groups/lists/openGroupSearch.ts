/**
 * "Keşfet" beyond the most active open groups the list carries: a typed search, and further
 * pages, asked of the service's group search page by page.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { GROUP_LIMITS, type GroupSearchAnswer } from '@velmora/contract';
import { list, wire } from '../../core/wire';
import { groupRequest } from '../api';
import { groupSummaryOf, matchesGroupSearch } from '../groupLists';
import type { GroupSummary } from '../types';

export const SEARCH_DELAY_MS = 250;

/** One page of the search, with whether more follow. */
export async function searchOpenGroups(
  query: string,
  page: number,
  signal?: AbortSignal,
): Promise<{ groups: GroupSummary[]; hasMore: boolean }> {
  const params: Record<string, unknown> = { page, limit: GROUP_LIMITS.publicGroups };
  if (query) params.q = query;
  const answer = wire<GroupSearchAnswer>(
    await groupRequest('get', '/api/groups/search', undefined, { params, signal }),
  );
  return {
    groups: list(answer.groups)
      .map(groupSummaryOf)
      .filter((g) => g._id),
    hasMore: answer.hasMore === true,
  };
}

/** A further page after the groups already shown; one listed twice (the order moved) shows once. */
export function withPage(current: readonly GroupSummary[], page: readonly GroupSummary[]) {
  const known = new Set(current.map((g) => g._id));
  return [...current, ...page.filter((g) => !known.has(g._id))];
}

export interface OpenGroupSearch {
  /** The open groups to show: the list's own while nothing is typed, else the search's. */
  groups: GroupSummary[];
  searching: boolean;
  hasMore: boolean;
  loadingMore: boolean;
  failed: boolean;
  loadMore: () => void;
}

interface Results {
  /** The trimmed query these results answer ("" : the pages after the listed groups). */
  query: string;
  groups: GroupSummary[];
  hasMore: boolean;
  nextPage: number;
  failed: boolean;
}

/** `listed`: the open groups of the group lists (the first page of the unfiltered search). */
export function useOpenGroupSearch(query: string, listed: GroupSummary[]): OpenGroupSearch {
  const wanted = query.trim();
  const [results, setResults] = useState<Results | null>(null);
  const [loadingFor, setLoadingFor] = useState<string | null>(null);
  // Answers of an earlier query are dropped by comparing with the query they were asked for.
  const latest = useRef(wanted);
  useEffect(() => {
    latest.current = wanted;
  }, [wanted]);

  useEffect(() => {
    if (!wanted) return;
    const abort = new AbortController();
    const timer = setTimeout(() => {
      searchOpenGroups(wanted, 1, abort.signal)
        .then((page) => setResults({ query: wanted, ...page, nextPage: 2, failed: false }))
        .catch(() => {
          if (!abort.signal.aborted)
            setResults({ query: wanted, groups: [], hasMore: false, nextPage: 1, failed: true });
        });
    }, SEARCH_DELAY_MS);
    return () => {
      clearTimeout(timer);
      abort.abort();
    };
  }, [wanted]);

  const current = results?.query === wanted ? results : null;
  const hasMore = current ? current.hasMore : !wanted && listed.length >= GROUP_LIMITS.publicGroups;
  const loadingMore = loadingFor === wanted;

  const loadMore = useCallback(() => {
    if (loadingMore || !hasMore) return;
    const asked = wanted;
    const page = current?.nextPage ?? 2;
    setLoadingFor(asked);
    searchOpenGroups(asked, page)
      .then((answer) => {
        if (latest.current !== asked) return;
        setResults((prev) => ({
          query: asked,
          groups: withPage(prev?.query === asked ? prev.groups : [], answer.groups),
          hasMore: answer.hasMore,
          nextPage: page + 1,
          failed: false,
        }));
      })
      .catch(() => {
        if (latest.current === asked) setResults((prev) => (prev ? { ...prev, failed: true } : prev));
      })
      .finally(() => setLoadingFor((now) => (now === asked ? null : now)));
  }, [current, hasMore, loadingMore, wanted]);

  // Typed: the listed groups that match (Turkish letter case included) before the service's finds.
  const first = wanted ? listed.filter((g) => matchesGroupSearch(g, wanted)) : listed;
  return {
    groups: withPage(first, current?.groups ?? []),
    searching: wanted !== '' && current === null,
    hasMore,
    loadingMore,
    failed: current?.failed === true,
    loadMore,
  };
}
