/**
 * Explore's local search. Letter case is ignored the Turkish way ("İLKAY" and "ilkay" are the
 * same), and dotted and dotless i count as one letter, so a name typed on any keyboard is found.
 */
import type { Post } from './types';

export function foldForSearch(text: string): string {
  return text
    .toLocaleLowerCase('tr')
    .normalize('NFC')
    .replace(/ı/g, 'i')
    .replace(/i\u0307/g, 'i');
}

export function matchesSearch(post: Post, query: string): boolean {
  const needle = foldForSearch(query.trim());
  if (!needle) return true;
  return [post.postText, post.createdBy?.name ?? '', post.group?.groupName ?? ''].some((field) =>
    foldForSearch(field).includes(needle),
  );
}
