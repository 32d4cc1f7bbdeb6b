import { Router, type Response } from 'express';
import {
  POST_AUDIENCES,
  POST_LIMITS,
  POST_SOURCE_TYPES,
  type CommentLikeRequest,
  type CommentReplyRequest,
  type CreatePostRequest,
  type PostAnswer,
  type PostComment,
  type PostCommentAnswer,
  type PostCommentRequest,
  type PostIdRequest,
  type PostLikeAnswer,
  type PostLikersAnswer,
  type PostMediaAnswer,
  type PostRecord,
  type PostReportRequest,
  type PostSaveAnswer,
  type PostSaveRequest,
  type PostsAnswer,
  type PostUser,
} from '@velmora/contract';
import { z } from 'zod';
import type { ServiceContext } from '../context';
import { ErrorText, FieldError, HttpError, refusalsWithMessage } from '../http/errors';
import { currentUser, jsonBody, mediaJsonBody, refuseForgedSender, requireUser } from '../http/middleware';
import { RateLimiter, spend } from '../http/rate-limit';
import { body, idField, oneOfField, optionalBooleanField, parse, schemaMessage, textField } from '../http/schemas';
import { own, queryId, queryInteger } from '../http/validate';
import { ACCEPTED_IMAGES, checkedUpload, uploadRequestBody } from '../media/media-checks';
import type { AudienceRule } from '../media/upload-store';
import type { GroupPostRow } from '../repositories/group-home';
import type { PostRow } from '../repositories/posts';
import type { UserRow } from '../repositories/users';
import { canSee } from '../social/audience';

/** Pictures of posts: seen by whoever may see the post that uses them. */
export const POST_MEDIA_KIND = 'post';

export function postMediaAudience(ctx: ServiceContext): AudienceRule {
  return (viewerId, upload) => {
    const post = upload.scope === null ? undefined : ctx.repositories.posts.findById(upload.scope);
    return post !== undefined && canSee(ctx.repositories.relationships, viewerId, post.author_id, post.who_can_see);
  };
}

const postText = z
  .string({ error: schemaMessage(FieldError.type('postText', 'string')) })
  .max(POST_LIMITS.textMax, schemaMessage(FieldError.tooLong('postText', POST_LIMITS.textMax)));

const createBody = body({
  postText: postText.optional().transform((text) => text ?? ''),
  postMedia: z
    .array(textField('postMedia', { max: 512 }), { error: schemaMessage(FieldError.type('postMedia', 'list')) })
    .max(POST_LIMITS.mediaPerPost, schemaMessage(FieldError.tooMany('postMedia', POST_LIMITS.mediaPerPost)))
    .optional()
    .transform((media) => media ?? []),
  whoCanSee: oneOfField('whoCanSee', POST_AUDIENCES),
  showLikeCount: optionalBooleanField('showLikeCount').transform((on) => on ?? true),
  showLikedUsers: optionalBooleanField('showLikedUsers').transform((on) => on ?? true),
}) satisfies z.ZodType<CreatePostRequest>;

const postIdBody = body({ postId: idField('postId') }) satisfies z.ZodType<PostIdRequest>;
const commentBody = body({
  postId: idField('postId'),
  commentText: textField('commentText', { max: POST_LIMITS.commentMax }),
}) satisfies z.ZodType<PostCommentRequest>;
const commentLikeBody = body({
  postId: idField('postId'),
  commentId: idField('commentId'),
}) satisfies z.ZodType<CommentLikeRequest>;
const replyBody = body({
  postId: idField('postId'),
  commentId: idField('commentId'),
  replyText: textField('replyText', { max: POST_LIMITS.replyMax }),
}) satisfies z.ZodType<CommentReplyRequest>;
const source = {
  postId: idField('postId'),
  sourceType: oneOfField('sourceType', POST_SOURCE_TYPES)
    .optional()
    .transform((type) => type ?? 'post'),
  groupId: idField('groupId').optional(),
};
const saveBody = body(source) satisfies z.ZodType<PostSaveRequest>;
const reportBody = body({
  ...source,
  reportType: oneOfField('reportType', ['post'] as const),
  reason: textField('reason', { max: POST_LIMITS.reportReasonMax }),
}) satisfies z.ZodType<PostReportRequest>;

function postUser(row: UserRow | undefined, id: string): PostUser {
  return {
    _id: id,
    id,
    name: row?.name ?? '',
    profileImage: row?.profile_image ?? null,
    picture: row?.picture ?? null,
  };
}

/**
 * The records as the reader receives them. Where the author hides who liked a post, the reader
 * learns the count and their own like, and every other like is an anonymous entry.
 */
export function toPostRecords(ctx: ServiceContext, rows: PostRow[], viewerId: string): PostRecord[] {
  if (rows.length === 0) return [];
  const details = ctx.repositories.posts.details(rows, viewerId);
  const person = (id: string) => postUser(details.users.get(id), id);
  return rows.map((row) => {
    const likes = details.likes.get(row.id) ?? [];
    const likersShown = row.show_liked_users === 1 || row.author_id === viewerId;
    const comments: PostComment[] = (details.comments.get(row.id) ?? []).map((comment) => ({
      _id: comment.id,
      commenterId: person(comment.author_id),
      commentText: comment.comment_text,
      likes: details.commentLikes.get(comment.id) ?? [],
      createdAt: comment.created_at,
      replies: (details.replies.get(comment.id) ?? []).map((reply) => ({
        _id: reply.id,
        userId: person(reply.author_id),
        replyText: reply.reply_text,
        createdAt: reply.created_at,
      })),
    }));
    return {
      _id: row.id,
      postText: row.post_text,
      postMedia: JSON.parse(row.media) as string[],
      whoCanSee: row.who_can_see,
      showLikeCount: row.show_like_count === 1,
      showLikedUsers: row.show_liked_users === 1,
      likes: likersShown ? likes : likes.map((id, i) => (id === viewerId ? id : `hidden:${i + 1}`)),
      comments,
      createdBy: person(row.author_id),
      createdAt: row.created_at,
      isSavedByMe: details.savedByViewer.has(row.id),
    };
  });
}

export function postRoutes(ctx: ServiceContext): Router {
  const router = Router();
  const { posts, users, relationships, uploads, groupHome } = ctx.repositories;
  const auth = requireUser(ctx);
  const writes = new RateLimiter({ capacity: ctx.settings.postWritesPerMinute, perSeconds: 60 });
  const uploaded = new RateLimiter({ capacity: ctx.settings.uploadBytesPerMinute, perSeconds: 60 });

  /** A post the reader may see; one they may not is "not found", exactly like a missing one. */
  const visiblePost = (viewerId: string, postId: string): PostRow => {
    const post = posts.findById(postId);
    if (!post || !canSee(relationships, viewerId, post.author_id, post.who_can_see)) {
      throw new HttpError(404, ErrorText.postNotFound);
    }
    return post;
  };

  /**
   * A group post the reader may see: they are a member of its group. The group a request names,
   * when it names one, must be the post's own; anything else is "not found", like a missing post.
   */
  const visibleGroupPost = (viewerId: string, postId: string, groupId: string | undefined): GroupPostRow => {
    const post = groupHome.postById(postId);
    if (
      !post ||
      (groupId !== undefined && groupId !== post.group_id) ||
      !ctx.groupAccess.canSeeGroupPost(viewerId, post.id)
    ) {
      throw new HttpError(404, ErrorText.postNotFound);
    }
    return post;
  };

  const answerPosts = (res: Response, rows: PostRow[], viewerId: string) => {
    const answer: PostsAnswer = { success: true, posts: toPostRecords(ctx, rows, viewerId) };
    res.json(answer);
  };

  const answerPost = (res: Response, row: PostRow, viewerId: string, status = 200) => {
    const [post] = toPostRecords(ctx, [row], viewerId);
    const answer: PostAnswer = { success: true, post };
    res.status(status).json(answer);
  };

  router.get('/api/posts', auth, (req, res) => {
    const me = currentUser(res).id;
    if (own(req.query, 'userId') === undefined) {
      answerPosts(res, posts.feed(me), me);
      return;
    }
    const authorId = queryId(req.query, 'userId');
    if (!users.findById(authorId)) throw new HttpError(404, ErrorText.userNotFound);
    answerPosts(res, posts.byAuthor(me, authorId), me);
  });

  router.get('/api/posts/explore', auth, (req, res) => {
    const me = currentUser(res).id;
    const page = queryInteger(req.query, 'page', 1, 100_000, 1);
    const limit = queryInteger(req.query, 'limit', 1, POST_LIMITS.explorePageMax, POST_LIMITS.explorePageMax);
    answerPosts(res, posts.explore(me, limit, (page - 1) * limit), me);
  });

  router.get('/api/posts/saved', auth, (_req, res) => {
    const me = currentUser(res).id;
    answerPosts(res, posts.saved(me), me);
  });

  router.get('/api/posts/likes', auth, (req, res) => {
    const me = currentUser(res).id;
    const post = visiblePost(me, queryId(req.query, 'postId'));
    let likers: UserRow[];
    if (own(req.query, 'commentId') !== undefined) {
      const comment = posts.findComment(post.id, queryId(req.query, 'commentId'));
      if (!comment) throw new HttpError(404, ErrorText.commentNotFound);
      likers = posts.commentLikers(comment.id);
    } else {
      if (post.show_liked_users !== 1 && post.author_id !== me) throw new HttpError(403, ErrorText.likersHidden);
      likers = posts.likers(post.id);
    }
    const answer: PostLikersAnswer = {
      success: true,
      users: likers.map((row) => ({
        _id: row.id,
        name: row.name,
        profileImage: row.profile_image,
        // E-mail addresses go to friends only, as on profiles.
        ...(row.id === me || relationships.areFriends(me, row.id) ? { email: row.email } : {}),
      })),
    };
    res.json(answer);
  });

  router.post('/api/posts/media', refusalsWithMessage, auth, mediaJsonBody, refuseForgedSender, async (req, res) => {
    const me = currentUser(res).id;
    const upload = parse(uploadRequestBody, req.body);
    const { bytes, extension } = checkedUpload(upload, ACCEPTED_IMAGES, ErrorText.unsupportedImageType);
    spend(ErrorText.tooManyUploads, [uploaded, me, bytes.length]);
    const stored = await ctx.uploads.save({ ownerId: me, kind: POST_MEDIA_KIND, folder: 'posts', extension, bytes });
    const answer: PostMediaAnswer = { success: true, fileName: stored };
    res.status(201).json(answer);
  });

  router.post('/api/posts', auth, jsonBody, refuseForgedSender, (req, res) => {
    const me = currentUser(res).id;
    const draft = parse(createBody, req.body);
    if (draft.postText.trim() === '' && draft.postMedia.length === 0) throw new HttpError(400, ErrorText.emptyPost);
    // Only the author's own pictures that no post uses yet; a path named twice counts once.
    const media = [...new Set(draft.postMedia)];
    for (const path of media) {
      const record = uploads.find(path);
      if (!record || record.ownerId !== me || record.kind !== POST_MEDIA_KIND || record.scope !== null) {
        throw new HttpError(400, ErrorText.mediaNotYours);
      }
    }
    spend(ErrorText.tooManyPosts, [writes, me, 1]);
    const post = ctx.repositories.db.transaction(() => {
      const row = posts.create({ ...draft, authorId: me, media });
      for (const path of media) uploads.setScope(path, row.id);
      return row;
    })();
    answerPost(res, post, me, 201);
  });

  router.delete('/api/posts', auth, async (req, res) => {
    const me = currentUser(res).id;
    const post = visiblePost(me, queryId(req.query, 'postId'));
    if (post.author_id !== me) throw new HttpError(403, ErrorText.notOwnPost);
    for (const path of posts.delete(post.id)) await ctx.uploads.remove(path);
    res.json({ success: true });
  });

  for (const [route, liked] of [
    ['/api/posts/like', true],
    ['/api/posts/unlike', false],
  ] as const) {
    router.post(route, auth, jsonBody, refuseForgedSender, (req, res) => {
      const me = currentUser(res).id;
      const post = visiblePost(me, parse(postIdBody, req.body).postId);
      posts.setLike(post.id, me, liked);
      const answer: PostLikeAnswer = { success: true, liked, likes: toPostRecords(ctx, [post], me)[0].likes };
      res.json(answer);
    });
  }

  router.post('/api/posts/comment', auth, jsonBody, refuseForgedSender, (req, res) => {
    const me = currentUser(res).id;
    const { postId, commentText } = parse(commentBody, req.body);
    const post = visiblePost(me, postId);
    spend(ErrorText.tooManyPosts, [writes, me, 1]);
    const row = posts.addComment(post.id, me, commentText);
    const comment = toPostRecords(ctx, [post], me)[0].comments.find((c) => c._id === row.id);
    const answer: PostCommentAnswer = { success: true, comment: comment as PostComment };
    res.status(201).json(answer);
  });

  router.post('/api/posts/comment/like', auth, jsonBody, refuseForgedSender, (req, res) => {
    const me = currentUser(res).id;
    const { postId, commentId } = parse(commentLikeBody, req.body);
    const post = visiblePost(me, postId);
    if (!posts.findComment(post.id, commentId)) throw new HttpError(404, ErrorText.commentNotFound);
    posts.toggleCommentLike(commentId, me);
    answerPost(res, post, me);
  });

  router.post('/api/posts/comment/reply', auth, jsonBody, refuseForgedSender, (req, res) => {
    const me = currentUser(res).id;
    const { postId, commentId, replyText } = parse(replyBody, req.body);
    const post = visiblePost(me, postId);
    if (!posts.findComment(post.id, commentId)) throw new HttpError(404, ErrorText.commentNotFound);
    spend(ErrorText.tooManyPosts, [writes, me, 1]);
    posts.addReply(commentId, me, replyText);
    answerPost(res, post, me, 201);
  });

  router.post('/api/posts/save', auth, jsonBody, refuseForgedSender, (req, res) => {
    const me = currentUser(res).id;
    const { postId, sourceType, groupId } = parse(saveBody, req.body);
    const saved =
      sourceType === 'groupPost'
        ? posts.toggleGroupSave(visibleGroupPost(me, postId, groupId).id, me)
        : posts.toggleSave(visiblePost(me, postId).id, me);
    const answer: PostSaveAnswer = { success: true, saved };
    res.json(answer);
  });

  router.post('/api/posts/report', auth, jsonBody, refuseForgedSender, (req, res) => {
    const me = currentUser(res).id;
    const { postId, sourceType, groupId, reason } = parse(reportBody, req.body);
    // The stored group is the post's own, never the one the request names.
    const groupPost = sourceType === 'groupPost' ? visibleGroupPost(me, postId, groupId) : null;
    const target = groupPost
      ? { postId: groupPost.id, groupId: groupPost.group_id }
      : { postId: visiblePost(me, postId).id, groupId: null };
    spend(ErrorText.tooManyPosts, [writes, me, 1]);
    posts.report({ ...target, sourceType, reporterId: me, reason });
    res.status(201).json({ success: true });
  });

  return router;
}
