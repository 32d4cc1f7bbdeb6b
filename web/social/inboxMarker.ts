/**
 * Per-account record of the users whose friend requests have been seen, kept in local storage
 * under "velmora:frInboxSeen:v1:<user id>" as a JSON list of ids.
 */

const KEY_PREFIX = 'velmora:frInboxSeen:v1:';

export function inboxStorageKey(userId: string): string {
  return KEY_PREFIX + userId;
}

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** null when the marker is missing; an unreadable value counts as an empty list. */
function readMarker(userId: string): string[] | null {
  let raw: string | null;
  try {
    raw = storage()?.getItem(inboxStorageKey(userId)) ?? null;
  } catch {
    return null;
  }
  if (raw === null) return null;
  try {
    const parsed: unknown = JSON.parse(raw);
    if (Array.isArray(parsed) && parsed.every((id) => typeof id === 'string')) return parsed;
  } catch {
    // Falls through to the empty list.
  }
  return [];
}

function writeMarker(userId: string, ids: string[]): void {
  try {
    storage()?.setItem(inboxStorageKey(userId), JSON.stringify(ids));
  } catch {
    // A full or missing storage only costs the badge its memory.
  }
}

export function countUnseenReceived(userId: string, receivedIds: readonly string[]): number {
  const seen = readMarker(userId);
  if (seen === null) return 0;
  const seenSet = new Set(seen);
  return receivedIds.filter((id) => !seenSet.has(String(id))).length;
}

export function ensureInboxStorageKey(userId: string): void {
  if (!userId || readMarker(userId) !== null) return;
  writeMarker(userId, []);
}

export function markAllCurrentReceivedViewed(userId: string, ids: readonly string[]): void {
  if (!userId) return;
  const union = new Set(readMarker(userId) ?? []);
  for (const id of ids) union.add(String(id));
  writeMarker(userId, [...union]);
}
