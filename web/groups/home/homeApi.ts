/** The group home's posts and stories. */
import { list, record, text } from '../../core/wire';
import type { Story } from '../../feed';
import { groupPath, groupRequest } from '../api';
import { refId } from '../model';

export interface PostAuthor {
  _id: string;
  name: string;
  image?: string;
}

export interface GroupPostComment {
  _id: string;
  commenter: PostAuthor;
  commentText: string;
}

export interface GroupPostView {
  _id: string;
  author: PostAuthor;
  postText: string;
  postMedia: string[];
  likes: string[];
  /** The newest comments, oldest first; older ones are asked for page by page. */
  comments: GroupPostComment[];
  /** All comments of the post. */
  commentCount: number;
  createdAt: string;
  isPinned: boolean;
  isSavedByMe: boolean;
}

export interface GroupStoryView {
  _id: string;
  author: PostAuthor;
  storyText: string;
  storyMedia: string[];
  likes: string[];
  createdAt: string;
  expiresAt: string;
}

export function authorOf(value: unknown): PostAuthor {
  const a = record(value);
  const image = text(a.profileImage) || text(a.picture);
  return { _id: refId(value), name: text(a.name), ...(image ? { image } : {}) };
}

export function commentOf(value: unknown): GroupPostComment {
  const c = record(value);
  return { _id: refId(c), commenter: authorOf(c.commenterId), commentText: text(c.commentText) };
}

/** An older page put in front; a comment already shown (the page boundary moved) shows once. */
export function withOlderComments(
  current: readonly GroupPostComment[],
  older: readonly GroupPostComment[],
): GroupPostComment[] {
  const known = new Set(current.map((c) => c._id));
  return [...older.filter((c) => !known.has(c._id)), ...current];
}

export function postOf(value: unknown): GroupPostView {
  const p = record(value);
  const comments = list(p.comments).map(commentOf);
  return {
    _id: refId(p),
    author: authorOf(p.author),
    postText: text(p.postText),
    postMedia: list(p.postMedia).map(text).filter(Boolean),
    likes: list(p.likes).map(refId),
    comments,
    commentCount:
      typeof p.commentCount === 'number' ? Math.max(p.commentCount, comments.length) : comments.length,
    createdAt: text(p.createdAt),
    isPinned: p.isPinned === true,
    isSavedByMe: p.isSavedByMe === true,
  };
}

export function storyOf(value: unknown): GroupStoryView {
  const s = record(value);
  return {
    _id: refId(s),
    author: authorOf(s.author),
    storyText: text(s.storyText),
    storyMedia: list(s.storyMedia).map(text).filter(Boolean),
    likes: list(s.likes).map(refId).filter(Boolean),
    createdAt: text(s.createdAt),
    expiresAt: text(s.expiresAt),
  };
}

/** A group story as the shared story viewer plays it, its author standing as `createdBy`. */
export function viewerStoryOf(story: GroupStoryView): Story {
  const { _id, name, image } = story.author;
  return {
    _id: story._id,
    storyText: story.storyText,
    storyMedia: story.storyMedia,
    // Group stories reach the group's members (or one role), never the public at large.
    whoCanSee: 'private',
    createdBy: { _id, name, ...(image ? { profileImage: image } : {}) },
    createdAt: story.createdAt,
    expiresAt: story.expiresAt,
    likes: story.likes,
  };
}

/** Authors with their stories oldest first; authors by their newest story, newest first. */
export function storiesByAuthor(stories: readonly GroupStoryView[]) {
  const byAuthor = new Map<string, GroupStoryView[]>();
  for (const story of stories) {
    const entry = byAuthor.get(story.author._id) ?? [];
    entry.push(story);
    byAuthor.set(story.author._id, entry);
  }
  const time = (s: GroupStoryView) => Date.parse(s.createdAt) || 0;
  return [...byAuthor.values()]
    .map((list) => [...list].sort((a, b) => time(a) - time(b)))
    .sort((a, b) => time(b[b.length - 1]) - time(a[a.length - 1]));
}

/** The post's age: "Şimdi", minutes "dk", hours "sa", days "g". */
export function homeApi(groupId: string) {
  return {
    posts: async () => {
      const body = await groupRequest('get', groupPath(groupId, 'posts'));
      return list(body.posts).map(postOf);
    },
    stories: async () =>
      list((await groupRequest('get', groupPath(groupId, 'stories'))).stories).map(storyOf),
    createPost: (postText: string, postMedia: string[]) =>
      groupRequest('post', groupPath(groupId, 'posts'), { postText, postMedia }),
    createStory: (storyText: string, storyMedia: string[], audienceRoleId: string | null) =>
      groupRequest('post', groupPath(groupId, 'stories'), {
        storyText,
        storyMedia,
        ...(audienceRoleId ? { audienceRoleId } : {}),
      }),
    likeStory: (storyId: string) =>
      groupRequest('post', groupPath(groupId, 'stories', 'like'), { storyId }),
    likePost: (postId: string) =>
      groupRequest('post', groupPath(groupId, 'posts', 'like'), { postId }),
    /** The page of comments written before `beforeId`, oldest first. */
    olderComments: async (postId: string, beforeId: string) => {
      const body = await groupRequest('get', groupPath(groupId, 'posts', 'comments'), undefined, {
        params: { postId, before: beforeId },
      });
      return { comments: list(body.comments).map(commentOf), hasMore: body.hasMore === true };
    },
    comment: async (postId: string, commentText: string) => {
      const body = await groupRequest('post', groupPath(groupId, 'posts', 'comment'), {
        postId,
        commentText,
      });
      return body.comment ? record(body.comment) : null;
    },
  };
}
