/**
 * The service calls of posts. Every id that goes into a path or query is URL-encoded here, so a
 * caller may pass what it received. Group posts use their group's endpoints where those exist.
 */
import type {
  CommentLikeRequest,
  CommentReplyRequest,
  CreatePostRequest,
  PostAnswer,
  PostCommentAnswer,
  PostCommentRequest,
  PostIdRequest,
  PostLikersAnswer,
  PostMediaAnswer,
  PostMediaRequest,
  PostReportRequest,
  PostSaveAnswer,
  PostSaveRequest,
  PostsAnswer,
  PostSourceType,
} from '@velmora/contract';
import { api, fileBase64 } from '../core/api';
import { list, wire } from '../core/wire';
import {
  commentOf,
  groupIdOf,
  likerOf,
  postOf,
  postsOf,
  type Comment,
  type Liker,
  type Post,
  type PostRef,
} from './types';

export const EXPLORE_LIMIT = 60;

const enc = encodeURIComponent;

export async function fetchFeed(): Promise<Post[]> {
  const { data } = await api.get('/api/posts');
  return postsOf(wire<PostsAnswer>(data).posts);
}

/** One author's posts; `ok` is false when the answer did not say `success`. */
export async function fetchUserPosts(userId: string): Promise<{ ok: boolean; posts: Post[] }> {
  const { data } = await api.get(`/api/posts?userId=${enc(userId)}`);
  const answer = wire<PostsAnswer>(data);
  return {
    ok: answer.success === true && Array.isArray(answer.posts),
    posts: postsOf(answer.posts),
  };
}

export async function fetchExplore(): Promise<Post[]> {
  const { data } = await api.get(`/api/posts/explore?page=1&limit=${EXPLORE_LIMIT}`);
  return postsOf(wire<PostsAnswer>(data).posts);
}

export async function fetchSaved(): Promise<Post[]> {
  const { data } = await api.get('/api/posts/saved');
  return postsOf(wire<PostsAnswer>(data).posts);
}

/** Upload progress from 0 to 1. */
export type Progress = (fraction: number) => void;

/** POST "/api/posts/media"; the stored path, or '' when the answer named none. */
export async function uploadPostMedia(file: File, onProgress?: Progress): Promise<string> {
  const body: PostMediaRequest = {
    base64: await fileBase64(file),
    type: file.type,
    fileName: `post_${Date.now()}_${file.name}`,
  };
  const { data } = await api.post('/api/posts/media', body, {
    onUploadProgress: (event) => {
      if (onProgress && event.total) onProgress(event.loaded / event.total);
    },
  });
  const stored = wire<PostMediaAnswer>(data).fileName;
  return typeof stored === 'string' ? stored : '';
}

export async function createPost(body: CreatePostRequest): Promise<unknown> {
  const { data } = await api.post('/api/posts', body);
  return data;
}

export async function deletePost(postId: string): Promise<boolean> {
  const { data } = await api.delete(`/api/posts?postId=${enc(postId)}`);
  return wire<{ success: true }>(data).success === true;
}

/** Group posts are liked through their group (one toggling call); others like or unlike. */
export async function sendPostLike(post: PostRef, like: boolean): Promise<void> {
  const body: PostIdRequest = { postId: post._id };
  const groupId = groupIdOf(post);
  if (post.isGroupPost && groupId) {
    await api.post(`/api/groups/${enc(groupId)}/posts/like`, body);
    return;
  }
  await api.post(like ? '/api/posts/like' : '/api/posts/unlike', body);
}

/** POST the comment; the stored comment when the service answered one, else null. */
export async function sendComment(post: PostRef, commentText: string): Promise<Comment | null> {
  const body: PostCommentRequest = { postId: post._id, commentText };
  const groupId = groupIdOf(post);
  const path =
    post.isGroupPost && groupId
      ? `/api/groups/${enc(groupId)}/posts/comment`
      : '/api/posts/comment';
  const { data } = await api.post(path, body);
  const answer = wire<PostCommentAnswer>(data);
  return answer.comment === undefined ? null : commentOf(answer.comment);
}

/** The post as the service has it after the change, or null when the answer carried none. */
function answeredPost(data: unknown): Post | null {
  const answer = wire<PostAnswer>(data);
  return answer.success === true ? postOf(answer.post) : null;
}

export async function sendCommentLike(postId: string, commentId: string): Promise<Post | null> {
  const body: CommentLikeRequest = { postId, commentId };
  return answeredPost((await api.post('/api/posts/comment/like', body)).data);
}

export async function sendReply(
  postId: string,
  commentId: string,
  replyText: string,
): Promise<Post | null> {
  const body: CommentReplyRequest = { postId, commentId, replyText };
  return answeredPost((await api.post('/api/posts/comment/reply', body)).data);
}

/** GET "/api/posts/likes"; null when the answer did not say `success`. */
export async function fetchLikers(postId: string, commentId?: string): Promise<Liker[] | null> {
  const query = `postId=${enc(postId)}${commentId ? `&commentId=${enc(commentId)}` : ''}`;
  const { data } = await api.get(`/api/posts/likes?${query}`);
  const answer = wire<PostLikersAnswer>(data);
  if (answer.success !== true) return null;
  return list(answer.users).flatMap((u) => likerOf(u) ?? []);
}

/** The source fields saving and reporting name a post by. */
function source(post: PostRef): { sourceType: PostSourceType; groupId?: string } {
  if (!post.isGroupPost) return { sourceType: 'post' };
  const groupId = groupIdOf(post);
  return groupId ? { sourceType: 'groupPost', groupId } : { sourceType: 'groupPost' };
}

/** POST "/api/posts/save" (a toggle); the answer body, whose `saved` is the new state. */
export async function toggleSavePost(post: PostRef): Promise<unknown> {
  const body: PostSaveRequest = { postId: post._id, ...source(post) };
  return (await api.post('/api/posts/save', body)).data;
}

export function savedOf(body: unknown): boolean | null {
  const saved = wire<PostSaveAnswer>(body).saved;
  return typeof saved === 'boolean' ? saved : null;
}

/** POST "/api/posts/report" with the trimmed reason; the answer body. */
export async function reportPost(post: PostRef, reason: string): Promise<unknown> {
  const body: PostReportRequest = {
    postId: post._id,
    ...source(post),
    reportType: 'post',
    reason: reason.trim(),
  };
  return (await api.post('/api/posts/report', body)).data;
}
