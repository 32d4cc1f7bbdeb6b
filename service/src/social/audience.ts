import type { PostAudience } from '@velmora/contract';
import type { RelationshipsRepository } from '../repositories/relationships';

/**
 * Who may read a post or a story: its author always; nobody across a block (either way);
 * "public" everyone else, "friends" the author's friends, "private" nobody else.
 */
export function canSee(
  relationships: RelationshipsRepository,
  viewerId: string,
  authorId: string,
  audience: PostAudience,
): boolean {
  if (viewerId === authorId) return true;
  if (relationships.blockedEitherWay(viewerId, authorId)) return false;
  if (audience === 'public') return true;
  if (audience === 'friends') return relationships.areFriends(viewerId, authorId);
  return false;
}

/**
 * The same rule as an SQL condition over a table alias with `author_id` and `who_can_see`, for
 * lists; the query binds the reader as `@viewer`.
 */
export function audienceCondition(alias: string): string {
  return `(${alias}.author_id = @viewer OR (
    ${alias}.author_id NOT IN (SELECT blocked_id FROM blocks WHERE blocker_id = @viewer
                               UNION SELECT blocker_id FROM blocks WHERE blocked_id = @viewer)
    AND (${alias}.who_can_see = 'public'
         OR (${alias}.who_can_see = 'friends'
             AND EXISTS (SELECT 1 FROM friendships f WHERE f.user_id = @viewer AND f.friend_id = ${alias}.author_id)))))`;
}
