/** Sharing a post: the platform's share sheet where there is one, else the clipboard. */
import { trimTrailingSlash } from '../core/api';
import { useAppStore } from '../core/store';
import { groupIdOf, type PostRef } from './types';

const enc = encodeURIComponent;

export function shareLink(post: PostRef, origin: string): string {
  const base = trimTrailingSlash(origin);
  const groupId = post.isGroupPost ? groupIdOf(post) : undefined;
  if (groupId) return `${base}/groups/${enc(groupId)}?postId=${enc(post._id)}`;
  return `${base}/explore?postId=${enc(post._id)}`;
}

export function shareTitle(post: PostRef): string {
  const name = post.isGroupPost ? post.group?.groupName : undefined;
  return name ? `${name} paylaşımı` : 'Velmora paylaşımı';
}

/** No message either way: the share sheet speaks for itself, a copy is silent. */
export async function sharePost(post: PostRef): Promise<void> {
  const url = shareLink(post, useAppStore.getState().apiBaseUrl);
  const title = shareTitle(post);
  const text = post.postText || title;
  try {
    if (typeof navigator.share === 'function') {
      await navigator.share({ title, text, url });
      return;
    }
    await navigator.clipboard.writeText(`${text.trim()}\n${url}`);
  } catch (error) {
    // A closed share sheet rejects as well; only real failures are worth a line.
    if ((error as { name?: unknown })?.name !== 'AbortError') console.error('Share error:', error);
  }
}
