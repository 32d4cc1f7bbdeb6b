/** The channel tree: sections, their type lists and what a drop means. */
import type { ChannelType, GroupCategory, GroupChannel } from '../model';

export type TypeGroup = 'text' | 'todo' | 'voice';

export function typeGroupOf(type: ChannelType): TypeGroup {
  if (type === 'todo') return 'todo';
  if (type === 'voice') return 'voice';
  return 'text';
}

const TYPE_RANK: Record<TypeGroup, number> = { text: 0, todo: 1, voice: 2 };

export const TYPE_GROUPS: readonly TypeGroup[] = ['text', 'todo', 'voice'];

export interface TreeSection {
  /** '' for the uncategorised channels. */
  categoryId: string;
  category: GroupCategory | null;
  lists: Record<TypeGroup, GroupChannel[]>;
}

export function byPosition<T extends { position?: number }>(items: readonly T[], missing = 0): T[] {
  return [...items].sort((a, b) => (a.position ?? missing) - (b.position ?? missing));
}

export function orderChannels(channels: readonly GroupChannel[]): GroupChannel[] {
  return [...channels].sort(
    (a, b) =>
      TYPE_RANK[typeGroupOf(a.channelType)] - TYPE_RANK[typeGroupOf(b.channelType)] ||
      a.position - b.position,
  );
}

function listsOf(channels: readonly GroupChannel[]): Record<TypeGroup, GroupChannel[]> {
  const ordered = orderChannels(channels);
  return {
    text: ordered.filter((c) => typeGroupOf(c.channelType) === 'text'),
    todo: ordered.filter((c) => c.channelType === 'todo'),
    voice: ordered.filter((c) => c.channelType === 'voice'),
  };
}

/**
 * The uncategorised section first, then every category by position. A channel whose category is
 * unknown counts as uncategorised, so it never disappears from the tree.
 */
export function treeSections(
  channels: readonly GroupChannel[],
  categories: readonly GroupCategory[],
): TreeSection[] {
  const known = new Set(categories.map((c) => c._id));
  const loose = channels.filter((c) => !c.categoryId || !known.has(c.categoryId));
  return [
    { categoryId: '', category: null, lists: listsOf(loose) },
    ...byPosition(categories).map((category) => ({
      categoryId: category._id,
      category,
      lists: listsOf(channels.filter((c) => c.categoryId === category._id)),
    })),
  ];
}

/** The droppable list id of a section's type list. */
export function listKey(categoryId: string, group: TypeGroup): string {
  return `list:${categoryId}:${group}`;
}

export function parseListKey(key: string): { categoryId: string; group: TypeGroup } | null {
  const match = /^list:([^:]*):(text|todo|voice)$/.exec(key);
  return match ? { categoryId: match[1], group: match[2] as TypeGroup } : null;
}

export type ChannelDrop =
  | { kind: 'none' }
  | { kind: 'reorder'; position: number }
  | { kind: 'move'; categoryId: string | null };

/**
 * What dropping a channel means: nothing across type groups or at its own place, a new position
 * inside its own list, or a move (to be confirmed) into another section's list of its type.
 */
export function channelDrop(
  channel: GroupChannel,
  fromCategoryId: string,
  fromIndex: number,
  to: { categoryId: string; group: TypeGroup; index: number },
): ChannelDrop {
  if (typeGroupOf(channel.channelType) !== to.group) return { kind: 'none' };
  if (to.categoryId !== fromCategoryId) return { kind: 'move', categoryId: to.categoryId || null };
  if (to.index === fromIndex) return { kind: 'none' };
  return { kind: 'reorder', position: to.index };
}

/** "99+" above 99; nothing for zero. */
export function unreadBadge(count: number): string {
  if (count <= 0) return '';
  return count > 99 ? '99+' : String(count);
}

/** The sign before a channel name. */
export function channelSign(type: GroupChannel['channelType']): string {
  if (type === 'voice') return '🔊';
  if (type === 'todo') return '✓';
  return '#';
}
