import type { FriendEntry } from './types';

export type FriendTab = 'all' | 'online' | 'offline';

/** The friends of a tab whose name contains the filter text, ignoring letter case. */
export function filterFriends(
  friends: readonly FriendEntry[],
  onlineIds: readonly string[],
  tab: FriendTab,
  text: string,
): FriendEntry[] {
  const online = new Set(onlineIds);
  const needle = text.trim();
  return friends.filter((friend) => {
    const isOnline = online.has(String(friend.id));
    if (tab === 'online' && !isOnline) return false;
    if (tab === 'offline' && isOnline) return false;
    return needle === '' || containsIgnoringCase(friend.name, needle);
  });
}

/** Case-insensitive both in the Turkish sense (I/ı, İ/i) and the plain one. */
function containsIgnoringCase(name: string, needle: string): boolean {
  return (
    name.toLocaleLowerCase('tr').includes(needle.toLocaleLowerCase('tr')) ||
    name.toLowerCase().includes(needle.toLowerCase())
  );
}
