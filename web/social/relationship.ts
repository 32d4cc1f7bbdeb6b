/**
 * Keeps the relationship a profile shows in step with the friend lists, which realtime events
 * and reloads change underneath it.
 */
import type { Relationship } from './socialApi';

export interface RelationshipContext {
  viewedId: string;
  friendIds: ReadonlySet<string>;
  receivedIds: ReadonlySet<string>;
  sentIds: ReadonlySet<string>;
}

export function syncedRelationship(shown: Relationship, ctx: RelationshipContext): Relationship {
  const { viewedId: id } = ctx;
  if (shown === 'friend') return ctx.friendIds.has(id) ? 'friend' : 'none';
  if (shown === 'blocked') return shown;
  if (ctx.receivedIds.has(id)) return 'pending-received';
  if (shown === 'pending-received') return ctx.friendIds.has(id) ? 'friend' : 'none';
  if (shown === 'pending-sent') {
    if (ctx.friendIds.has(id)) return 'friend';
    if (!ctx.sentIds.has(id)) return 'none';
  }
  return shown;
}
