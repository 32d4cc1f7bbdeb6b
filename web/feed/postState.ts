/** Pure rules over post records: likes, the likers rule, the text cut, list updates. */
import type { Comment, Post } from './types';

export const TEXT_CUT = 300;

export function likedBy(likes: readonly string[], userId: string): boolean {
  return userId !== '' && likes.includes(userId);
}

/** The likes with the user's id put in or taken out. */
export function flipLike(likes: readonly string[], userId: string, like: boolean): string[] {
  const others = likes.filter((id) => id !== userId);
  return like ? [...others, userId] : others;
}

/**
 * Whether "Beğenenler" is offered for a post: its count is shown, it is not a group post, it has
 * likes, and its likers are listed for everyone or the reader wrote it.
 */
export function canListLikers(post: Post, userId: string): boolean {
  if (!post.showLikeCount || post.isGroupPost || post.likes.length === 0) return false;
  return post.showLikedUsers || (userId !== '' && post.createdBy?._id === userId);
}

/** The first 300 characters and "…" while collapsed; null when the text needs no cut. */
export function cutText(text: string): string | null {
  return text.length > TEXT_CUT ? `${text.slice(0, TEXT_CUT)}…` : null;
}

export function replacePost(posts: readonly Post[], post: Post): Post[] {
  return posts.map((p) => (p._id === post._id ? post : p));
}

/** Changes made over a filtered list, merged back into the full one by id. */
export function mergeById(all: readonly Post[], changed: readonly Post[]): Post[] {
  const byId = new Map(changed.map((p) => [p._id, p]));
  return all.map((p) => byId.get(p._id) ?? p);
}

export function withComment(post: Post, commentId: string, change: (c: Comment) => Comment): Post {
  return {
    ...post,
    comments: post.comments.map((c) => (c._id === commentId ? change(c) : c)),
  };
}

/**
 * The service's copy of the post merged into the shown one. A post answered without a group
 * marker keeps the shown one's, and a comment still waiting for its id stays listed.
 */
export function mergeAnswered(shown: Post, answered: Post): Post {
  const known = new Set(answered.comments.map((c) => c._id));
  const pending = shown.comments.filter((c) => c.local && !known.has(c._id));
  return {
    ...shown,
    ...answered,
    isGroupPost: shown.isGroupPost || answered.isGroupPost,
    comments: [...answered.comments, ...pending],
  };
}
