/**
 * Posts and stories as the screens hold them, narrowed from what the service sent. A record the
 * interface cannot use (no id) is dropped; missing lists become empty ones.
 */
import type {
  PostAudience,
  PostComment,
  PostGroupRef,
  PostLiker,
  PostRecord,
  PostReply,
  PostUser,
  StoryRecord,
} from '@velmora/contract';
import { list, nonEmptyText, text, userIdOf, wire } from '../core/wire';

export type { PostAudience };

export interface PersonRef {
  _id: string;
  name: string;
  profileImage?: string;
  picture?: string;
}

export interface Reply {
  _id: string;
  userId: PersonRef;
  replyText: string;
  createdAt?: string;
}

export interface Comment {
  _id: string;
  commenterId: PersonRef;
  commentText: string;
  likes: string[];
  createdAt: string;
  replies: Reply[];
  /** Shown before the service gave it an id: it cannot be liked or answered yet. */
  local?: boolean;
}

export interface GroupRef {
  _id: string;
  groupName: string;
  groupImage?: string;
}

export interface Post {
  _id: string;
  postText: string;
  postMedia: string[];
  whoCanSee: PostAudience;
  /** Absent on the wire counts as true. */
  showLikeCount: boolean;
  showLikedUsers: boolean;
  likes: string[];
  comments: Comment[];
  createdBy: PersonRef | null;
  createdAt: string;
  isSavedByMe: boolean;
  isGroupPost: boolean;
  groupId?: string;
  group?: GroupRef;
}

/**
 * What saving, sharing and reporting need of a post, so that any card (a group's too) can pass
 * its own record.
 */
export interface PostRef {
  _id: string;
  postText?: string;
  isGroupPost?: boolean;
  groupId?: string;
  group?: { _id?: string; groupName?: string; groupImage?: string };
}

export interface Story {
  _id: string;
  storyText: string;
  storyMedia: string[];
  whoCanSee: PostAudience;
  createdBy: PersonRef | null;
  createdAt: string;
  expiresAt: string;
  likes: string[];
}

export interface Liker {
  _id: string;
  name: string;
  email?: string;
  profileImage?: string;
}

const AUDIENCES: readonly string[] = ['public', 'friends', 'private'];

function audienceOf(value: unknown): PostAudience {
  return AUDIENCES.includes(text(value)) ? (value as PostAudience) : 'public';
}

function ids(value: unknown): string[] {
  return list(value).flatMap((entry) => {
    const id = typeof entry === 'string' ? entry : userIdOf(wire<PostUser>(entry));
    return id ? [id] : [];
  });
}

/** A person named by a record: an object with an id, or a bare id. */
export function personOf(value: unknown): PersonRef | null {
  if (typeof value === 'string') return value ? { _id: value, name: '' } : null;
  const entry = wire<PostUser>(value);
  const id = userIdOf(entry);
  if (!id) return null;
  const person: PersonRef = { _id: id, name: text(entry.name) };
  const profileImage = nonEmptyText(entry.profileImage);
  const picture = nonEmptyText(entry.picture);
  if (profileImage) person.profileImage = profileImage;
  if (picture) person.picture = picture;
  return person;
}

const NOBODY: PersonRef = { _id: '', name: '' };

function replyOf(value: unknown): Reply | null {
  const entry = wire<PostReply>(value);
  const id = text(entry._id);
  if (!id) return null;
  const reply: Reply = {
    _id: id,
    userId: personOf(entry.userId) ?? NOBODY,
    replyText: text(entry.replyText),
  };
  const createdAt = nonEmptyText(entry.createdAt);
  if (createdAt) reply.createdAt = createdAt;
  return reply;
}

export function commentOf(value: unknown): Comment | null {
  const entry = wire<PostComment>(value);
  const id = text(entry._id);
  if (!id) return null;
  return {
    _id: id,
    commenterId: personOf(entry.commenterId) ?? NOBODY,
    commentText: text(entry.commentText),
    likes: ids(entry.likes),
    createdAt: text(entry.createdAt),
    replies: list(entry.replies).flatMap((r) => replyOf(r) ?? []),
  };
}

function groupOf(value: unknown): GroupRef | undefined {
  const entry = wire<PostGroupRef>(value);
  const id = text(entry._id);
  const groupName = text(entry.groupName);
  if (!id && !groupName) return undefined;
  const group: GroupRef = { _id: id, groupName };
  const image = nonEmptyText(entry.groupImage);
  if (image) group.groupImage = image;
  return group;
}

export function postOf(value: unknown): Post | null {
  const entry = wire<PostRecord>(value);
  const id = text(entry._id);
  if (!id) return null;
  const post: Post = {
    _id: id,
    postText: text(entry.postText),
    postMedia: list(entry.postMedia).filter((m): m is string => typeof m === 'string' && m !== ''),
    whoCanSee: audienceOf(entry.whoCanSee),
    showLikeCount: entry.showLikeCount !== false,
    showLikedUsers: entry.showLikedUsers !== false,
    likes: ids(entry.likes),
    comments: list(entry.comments).flatMap((c) => commentOf(c) ?? []),
    createdBy: personOf(entry.createdBy),
    createdAt: text(entry.createdAt),
    isSavedByMe: entry.isSavedByMe === true,
    isGroupPost: entry.isGroupPost === true,
  };
  const groupId = nonEmptyText(entry.groupId);
  if (groupId) post.groupId = groupId;
  const group = groupOf(entry.group);
  if (group) post.group = group;
  return post;
}

export function postsOf(value: unknown): Post[] {
  return list(value).flatMap((p) => postOf(p) ?? []);
}

export function storyOf(value: unknown): Story | null {
  const entry = wire<StoryRecord>(value);
  const id = text(entry._id);
  if (!id) return null;
  return {
    _id: id,
    storyText: text(entry.storyText),
    storyMedia: list(entry.storyMedia).filter((m): m is string => typeof m === 'string'),
    whoCanSee: audienceOf(entry.whoCanSee),
    createdBy: personOf(entry.createdBy),
    createdAt: text(entry.createdAt),
    expiresAt: text(entry.expiresAt),
    likes: ids(entry.likes),
  };
}

export function storiesOf(value: unknown): Story[] {
  return list(value).flatMap((s) => storyOf(s) ?? []);
}

export function likerOf(value: unknown): Liker | null {
  const entry = wire<PostLiker & { id: string }>(value);
  const id = userIdOf(entry);
  if (!id) return null;
  const liker: Liker = { _id: id, name: text(entry.name) };
  const email = nonEmptyText(entry.email);
  const profileImage = nonEmptyText(entry.profileImage);
  if (email) liker.email = email;
  if (profileImage) liker.profileImage = profileImage;
  return liker;
}

/** The group of a group post: its own id first, then the embedded group's. */
export function groupIdOf(post: Pick<PostRef, 'groupId' | 'group'>): string | undefined {
  return post.groupId || post.group?._id || undefined;
}
