// Posts: the feed, explore, a user's posts, saved posts, likes, comments, replies and reports.
// Nothing here is pushed in real time: readers see changes on their next load.

export const POST_AUDIENCES = ['public', 'friends', 'private'] as const;
/** Who may read a post or a story besides its author ("private": nobody else). */
export type PostAudience = (typeof POST_AUDIENCES)[number];

export const POST_SOURCE_TYPES = ['post', 'groupPost'] as const;
/** "groupPost" names a post of a group; the service answers it only where groups exist. */
export type PostSourceType = (typeof POST_SOURCE_TYPES)[number];

/** Limits the service enforces and the interface respects before sending. */
export const POST_LIMITS = {
  textMax: 5000,
  commentMax: 1000,
  replyMax: 1000,
  reportReasonMax: 1000,
  mediaPerPost: 10,
  /** Decoded bytes of one picture. */
  imageBytes: 5 * 1024 * 1024,
  explorePageMax: 60,
} as const;

/** A user as a post names them (author, commenter, answerer, liker). */
export interface PostUser {
  _id: string;
  id: string;
  name: string;
  profileImage: string | null;
  picture: string | null;
}

export interface PostReply {
  _id: string;
  userId: PostUser;
  replyText: string;
  createdAt: string;
}

export interface PostComment {
  _id: string;
  commenterId: PostUser;
  commentText: string;
  /** Ids of the users who liked the comment. */
  likes: string[];
  createdAt: string;
  replies: PostReply[];
}

export interface PostGroupRef {
  _id: string;
  groupName: string;
  groupImage: string | null;
}

export interface PostRecord {
  _id: string;
  postText: string;
  /** Stored upload paths ("uploads/posts/..."). */
  postMedia: string[];
  whoCanSee: PostAudience;
  showLikeCount: boolean;
  showLikedUsers: boolean;
  likes: string[];
  comments: PostComment[];
  createdBy: PostUser;
  createdAt: string;
  /** Whether the reader saved it. */
  isSavedByMe: boolean;
  isGroupPost?: boolean;
  groupId?: string;
  group?: PostGroupRef;
}

/**
 * GET "/api/posts" (the feed: the reader's and friends' posts, newest first),
 * "/api/posts?userId=" (one author's posts the reader may see), "/api/posts/explore?page&limit"
 * (public posts) and "/api/posts/saved".
 */
export interface PostsAnswer {
  success: true;
  posts: PostRecord[];
}

/** POST "/api/posts/media": one picture as Base64. */
export interface PostMediaRequest {
  base64: string;
  type: string;
  fileName: string;
}

export interface PostMediaAnswer {
  success: true;
  /** The stored path to put into `postMedia`. */
  fileName: string;
}

/** POST "/api/posts". `postMedia` holds only the author's own uploads not used by another post. */
export interface CreatePostRequest {
  postText: string;
  postMedia: string[];
  whoCanSee: PostAudience;
  showLikeCount: boolean;
  showLikedUsers: boolean;
}

export interface PostAnswer {
  success: true;
  post: PostRecord;
}

/** POST "/api/posts/like" and "/api/posts/unlike"; DELETE "/api/posts?postId=" takes it as the query. */
export interface PostIdRequest {
  postId: string;
}

/** Like and unlike are idempotent: the answer says where the reader stands now. */
export interface PostLikeAnswer {
  success: true;
  liked: boolean;
  likes: string[];
}

/** POST "/api/posts/comment". */
export interface PostCommentRequest {
  postId: string;
  commentText: string;
}

export interface PostCommentAnswer {
  success: true;
  comment: PostComment;
}

/** POST "/api/posts/comment/like": toggles the reader's like of a comment. */
export interface CommentLikeRequest {
  postId: string;
  commentId: string;
}

/** POST "/api/posts/comment/reply". */
export interface CommentReplyRequest {
  postId: string;
  commentId: string;
  replyText: string;
}

/** POST "/api/posts/save": toggles the reader's save. */
export interface PostSaveRequest {
  postId: string;
  sourceType: PostSourceType;
  /** Only for group posts. */
  groupId?: string;
}

export interface PostSaveAnswer {
  success: true;
  saved: boolean;
}

/** POST "/api/posts/report". */
export interface PostReportRequest {
  postId: string;
  sourceType: PostSourceType;
  groupId?: string;
  reportType: 'post';
  reason: string;
}

export interface PostReportAnswer {
  success: true;
}

export interface PostDeleteAnswer {
  success: true;
}

/** GET "/api/posts/likes?postId=[&commentId=]". */
export interface PostLiker {
  _id: string;
  name: string;
  /** Only for the reader and the reader's friends. */
  email?: string;
  profileImage: string | null;
}

export interface PostLikersAnswer {
  success: true;
  users: PostLiker[];
}

/** A refused upload (posts and stories): `error` and a Turkish `message` the dialog shows. */
export interface UploadRefusal {
  success: false;
  error: string;
  message: string;
}
