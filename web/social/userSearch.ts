/** The user search of "Yeni kişi bul": when to search, and what an answer means. */
import { api, serviceErrorText } from '../core/api';
import { useAppStore } from '../core/store';
import { userIdOf } from '../core/wire';

export const MIN_QUERY_LENGTH = 3;
export const SEARCH_DELAY_MS = 300;

export interface FoundUser {
  id: string;
  name: string;
  profileImage?: string;
}

export type SearchOutcome = { users: FoundUser[] } | { error: string };

type Json = Record<string, unknown>;

/** The query to send, or null when the text is too short to search. */
export function searchQuery(text: string): string | null {
  const trimmed = text.trim();
  return trimmed.length >= MIN_QUERY_LENGTH ? trimmed : null;
}

/** What to list: users with an id, neither blocked by the user nor the user. */
export function visibleResults(users: unknown, ownId: string): FoundUser[] {
  if (!Array.isArray(users)) return [];
  const found: FoundUser[] = [];
  for (const raw of users) {
    if (typeof raw !== 'object' || raw === null) continue;
    const entry = raw as Json;
    const id = userIdOf(entry as { _id?: unknown; id?: unknown });
    if (!id || entry.isBlocked === true || id === ownId) continue;
    const image = [entry.profileImage, entry.picture].find(
      (value): value is string => typeof value === 'string' && value !== '',
    );
    found.push({
      id,
      name: typeof entry.name === 'string' && entry.name ? entry.name : 'İsimsiz',
      ...(image ? { profileImage: image } : {}),
    });
  }
  return found;
}

/** Reads an answer of GET "/api/users/search" (any status). */
export function searchOutcomeOf(status: number, body: unknown, ownId: string): SearchOutcome {
  if (body === undefined || body === null || body === '') return { error: 'Arama başarısız' };
  const answer = typeof body === 'object' ? (body as Json) : {};
  if (status === 200 && answer.success && Array.isArray(answer.users)) {
    return { users: visibleResults(answer.users, ownId) };
  }
  const error = typeof answer.error === 'string' && answer.error ? answer.error : null;
  return { error: error ?? 'Arama başarısız' };
}

/** GET "/api/users/search?q=<query>"; `signal` cancels a search overtaken by typing. */
export async function searchUsers(query: string, signal: AbortSignal): Promise<SearchOutcome> {
  const ownId = userIdOf(useAppStore.getState().user);
  try {
    const response = await api.get(`/api/users/search?q=${encodeURIComponent(query)}`, { signal });
    return searchOutcomeOf(response.status, response.data, ownId);
  } catch (error) {
    return { error: serviceErrorText(error) ?? 'Ağ hatası' };
  }
}
