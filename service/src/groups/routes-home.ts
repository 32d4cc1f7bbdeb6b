// The group home (posts, comments, likes, stories) and the to-do boards of "todo" channels.
import type { Router } from 'express';
import { z } from 'zod';
import {
  GROUP_LIMITS,
  type CreateGroupPostRequest,
  type CreateGroupStoryRequest,
  type GroupLikeAnswer,
  type GroupOkAnswer,
  type GroupPostAnswer,
  type GroupPostCommentAnswer,
  type GroupPostCommentsAnswer,
  type GroupPostCommentRequest,
  type GroupPostLikeRequest,
  type GroupPostsAnswer,
  type GroupStoriesAnswer,
  type GroupStoryAnswer,
  type GroupStoryLikeRequest,
  type TodoBoardAnswer,
  type TodoColumn,
  type TodoDeleteRequest,
  type TodoItem,
} from '@velmora/contract';
import type { ServiceContext } from '../context';
import { ErrorText, FieldError, HttpError } from '../http/errors';
import { spend } from '../http/rate-limit';
import { jsonBody, refuseForgedSender, requireUser } from '../http/middleware';
import { own, queryId, queryInteger } from '../http/validate';
import { body, displayNameField, idField, parse, schemaMessage, textField } from '../http/schemas';
import type { GroupStoryRow, TodoColumnRow, TodoItemRow } from '../repositories/group-home';
import { freeTextField, integerField } from './fields';
import { asMember, visibleChannel, type ChannelActing, type MemberActing } from './guards';
import { deliverTodoBoard } from './delivery';
import { commentAnswer, postAnswer, storyAnswer } from './serialize';
import { GroupText } from './texts';
import { GROUP_FILE_KIND } from './routes-channels';
import { groupWriteLimits } from './limits';

const STORY_TTL_MS = 24 * 3600 * 1000;
const POSTS_LIMIT = 200;
const TODO_MAX_ENTRIES = 1000;
const TEXT_ONLY = 'text-only';

const mediaList = (name: string, max: number) =>
  z
    .array(z.string({ error: schemaMessage(FieldError.type(name, 'string')) }).max(300), {
      error: schemaMessage(FieldError.type(name, 'list')),
    })
    .max(max, schemaMessage(FieldError.tooMany(name, max)));

const postBody = body({
  postText: freeTextField('postText', GROUP_LIMITS.postText).optional(),
  postMedia: mediaList('postMedia', GROUP_LIMITS.postMedia).optional(),
}) satisfies z.ZodType<CreateGroupPostRequest>;

const storyBody = body({
  storyText: freeTextField('storyText', GROUP_LIMITS.storyText).optional(),
  storyMedia: mediaList('storyMedia', 1).optional(),
  audienceRoleId: idField('audienceRoleId').optional(),
}) satisfies z.ZodType<CreateGroupStoryRequest>;

const likeBody = body({ postId: idField('postId') }) satisfies z.ZodType<GroupPostLikeRequest>;
const commentBody = body({
  postId: idField('postId'),
  commentText: textField('commentText', { max: GROUP_LIMITS.commentText }),
}) satisfies z.ZodType<GroupPostCommentRequest>;
const storyLikeBody = body({ storyId: idField('storyId') }) satisfies z.ZodType<GroupStoryLikeRequest>;

const title = (name: string) => displayNameField(name, { max: GROUP_LIMITS.todoTitle });
const todoCreateBody = z.union([
  body({ type: z.literal('category'), title: title('title') }),
  body({ type: z.literal('item'), title: title('title'), categoryId: idField('categoryId') }),
]);
const renameEntry = z.object({ id: idField('id'), title: title('title') });
const placements = <T extends z.ZodRawShape>(name: string, shape: T) =>
  z
    .array(z.object(shape), { error: schemaMessage(FieldError.type(name, 'list')) })
    .max(TODO_MAX_ENTRIES, schemaMessage(FieldError.tooMany(name, TODO_MAX_ENTRIES)));
const todoUpdateBody = z.union([
  body({ toggleItem: idField('toggleItem') }),
  body({ renameCategory: renameEntry }),
  body({ editItem: renameEntry }),
  body({
    moveItem: z.object({
      id: idField('id'),
      categoryId: idField('categoryId'),
      position: integerField('position', 0, TODO_MAX_ENTRIES),
    }),
  }),
  body({
    moveCategory: z.object({ id: idField('id'), position: integerField('position', 0, TODO_MAX_ENTRIES) }),
  }),
  body({
    categories: placements('categories', {
      _id: idField('_id'),
      position: integerField('position', 0, TODO_MAX_ENTRIES),
    }),
  }),
  body({
    items: placements('items', {
      _id: idField('_id'),
      position: integerField('position', 0, TODO_MAX_ENTRIES),
      categoryId: idField('categoryId'),
    }),
  }),
]);
const todoDeleteBody = body({
  type: z.enum(['category', 'item'], { error: schemaMessage(FieldError.oneOf('type', ['category', 'item'])) }),
  id: idField('id'),
}) satisfies z.ZodType<TodoDeleteRequest>;

const columnAnswer = (row: TodoColumnRow): TodoColumn => ({ _id: row.id, title: row.title, position: row.position });
const itemAnswer = (row: TodoItemRow): TodoItem => ({
  _id: row.id,
  title: row.title,
  categoryId: row.column_id,
  position: row.position,
  isCompleted: row.is_completed === 1,
});

/** Whether a member sees a story: everyone, or the role it is for, its author and administrators. */
function storyVisible(who: MemberActing, story: GroupStoryRow): boolean {
  if (!story.audience_role_id || story.author_id === who.userId) return true;
  return who.member.roleIds.includes(story.audience_role_id) || who.view.isAdministrator(who.member);
}

export function homeRoutes(ctx: ServiceContext, router: Router): void {
  const auth = requireUser(ctx);
  const { groupHome: home } = ctx.repositories;
  const ok: GroupOkAnswer = { success: true };
  const { posts: postWrites } = groupWriteLimits(ctx);
  const spendPostWrite = (who: MemberActing) => spend(ErrorText.tooManyPosts, [postWrites, who.userId, 1]);

  /** Stored media of a post or story: uploads of this group the author may see. */
  const checkMedia = (who: MemberActing, paths: string[]) => {
    for (const path of paths) {
      const record = ctx.uploads.visibleRecord(who.userId, path);
      if (!record || record.kind !== GROUP_FILE_KIND || record.scope !== who.view.id)
        throw new HttpError(404, GroupText.uploadNotInGroup);
    }
  };

  const presentPosts = (who: MemberActing, rows: ReturnType<typeof home.posts>) => {
    const ids = rows.map((row) => row.id);
    const likes = home.likesOf(ids);
    const { comments, counts } = home.latestComments(ids, ctx.settings.commentPageSize);
    const saved = ctx.groupAccess.savedPosts(who.userId, ids);
    return rows.map((row) =>
      postAnswer(row, likes.get(row.id) ?? [], comments.get(row.id) ?? [], counts.get(row.id) ?? 0, saved.has(row.id)),
    );
  };

  const findPost = (who: MemberActing, postId: string) => {
    const post = home.post(who.view.id, postId);
    if (!post) throw new HttpError(404, GroupText.postNotFound);
    return post;
  };

  router.get('/api/groups/:groupId/posts', auth, (req, res) => {
    const who = asMember(ctx, res, req.params.groupId);
    const answer: GroupPostsAnswer = { success: true, posts: presentPosts(who, home.posts(who.view.id, POSTS_LIMIT)) };
    res.json(answer);
  });

  router.post('/api/groups/:groupId/posts', auth, jsonBody, refuseForgedSender, (req, res) => {
    const who = asMember(ctx, res, req.params.groupId);
    if (!who.permissions.createPosts) throw new HttpError(403, GroupText.cannotPost);
    const input = parse(postBody, req.body);
    const text = input.postText ?? '';
    const media = [...new Set(input.postMedia ?? [])];
    if (!text && media.length === 0) throw new HttpError(400, GroupText.emptyPost);
    checkMedia(who, media);
    spendPostWrite(who);
    const row = home.createPost({ groupId: who.view.id, authorId: who.userId, text, media });
    const answer: GroupPostAnswer = { success: true, post: presentPosts(who, [row])[0] };
    res.status(201).json(answer);
  });

  router.post('/api/groups/:groupId/posts/like', auth, jsonBody, refuseForgedSender, (req, res) => {
    const who = asMember(ctx, res, req.params.groupId);
    const post = findPost(who, parse(likeBody, req.body).postId);
    const liked = home.togglePostLike(post.id, who.userId);
    const answer: GroupLikeAnswer = { success: true, liked, likes: home.likesOf([post.id]).get(post.id) ?? [] };
    res.json(answer);
  });

  router.post('/api/groups/:groupId/posts/comment', auth, jsonBody, refuseForgedSender, (req, res) => {
    const who = asMember(ctx, res, req.params.groupId);
    const input = parse(commentBody, req.body);
    const post = findPost(who, input.postId);
    spendPostWrite(who);
    const answer: GroupPostCommentAnswer = {
      success: true,
      comment: commentAnswer(home.addComment(post.id, who.userId, input.commentText)),
    };
    res.status(201).json(answer);
  });

  router.get('/api/groups/:groupId/posts/comments', auth, (req, res) => {
    const who = asMember(ctx, res, req.params.groupId);
    const post = findPost(who, queryId(req.query, 'postId'));
    const pageSize = ctx.settings.commentPageSize;
    const limit = queryInteger(req.query, 'limit', 1, pageSize, pageSize);
    const before = own(req.query, 'before') === undefined ? null : queryId(req.query, 'before');
    const rows = home.commentsBefore(post.id, before, limit + 1);
    if (!rows) throw new HttpError(404, GroupText.commentNotFound);
    const answer: GroupPostCommentsAnswer = {
      success: true,
      comments: rows.slice(-limit).map(commentAnswer),
      hasMore: rows.length > limit,
    };
    res.json(answer);
  });

  router.get('/api/groups/:groupId/stories', auth, (req, res) => {
    const who = asMember(ctx, res, req.params.groupId);
    const rows = home.stories(who.view.id, new Date().toISOString()).filter((story) => storyVisible(who, story));
    const likes = home.storyLikesOf(rows.map((row) => row.id));
    const answer: GroupStoriesAnswer = {
      success: true,
      stories: rows.map((row) => storyAnswer(row, likes.get(row.id) ?? [])),
    };
    res.json(answer);
  });

  router.post('/api/groups/:groupId/stories', auth, jsonBody, refuseForgedSender, (req, res) => {
    const who = asMember(ctx, res, req.params.groupId);
    if (!who.permissions.createStories) throw new HttpError(403, GroupText.cannotStory);
    const input = parse(storyBody, req.body);
    const text = input.storyText ?? '';
    const media = (input.storyMedia ?? []).filter((entry) => entry !== TEXT_ONLY);
    if (!text && media.length === 0) throw new HttpError(400, GroupText.emptyStory);
    checkMedia(who, media);
    if (input.audienceRoleId && !who.view.role(input.audienceRoleId)) throw new HttpError(404, GroupText.roleNotFound);
    spendPostWrite(who);
    const row = home.createStory({
      groupId: who.view.id,
      authorId: who.userId,
      text,
      media: media.length > 0 ? media : [TEXT_ONLY],
      audienceRoleId: input.audienceRoleId ?? null,
      expiresAt: new Date(Date.now() + STORY_TTL_MS).toISOString(),
    });
    const answer: GroupStoryAnswer = { success: true, story: storyAnswer(row, []) };
    res.status(201).json(answer);
  });

  router.post('/api/groups/:groupId/stories/like', auth, jsonBody, refuseForgedSender, (req, res) => {
    const who = asMember(ctx, res, req.params.groupId);
    const story = home.story(who.view.id, parse(storyLikeBody, req.body).storyId);
    if (!story || story.expires_at <= new Date().toISOString() || !storyVisible(who, story)) {
      throw new HttpError(404, GroupText.storyNotFound);
    }
    const liked = home.toggleStoryLike(story.id, who.userId);
    const answer: GroupLikeAnswer = { success: true, liked, likes: home.storyLikesOf([story.id]).get(story.id) ?? [] };
    res.json(answer);
  });

  // ---- to-do boards

  /** A "todo" channel the member may view; any other channel answers 404 as the board does not exist. */
  const board = (req: { params: Record<string, string> }, res: Parameters<typeof asMember>[1]): ChannelActing => {
    const where = visibleChannel(asMember(ctx, res, req.params.groupId), req.params.channelId);
    if (where.channel.type !== 'todo') throw new HttpError(404, GroupText.todoNotFound);
    return where;
  };
  const requireManager = (where: ChannelActing) => {
    if (!where.permissions.manageChannels) throw new HttpError(403, GroupText.noPermission);
  };
  const column = (where: ChannelActing, id: string) => {
    const row = home.todoColumn(where.channel.id, id);
    if (!row) throw new HttpError(404, GroupText.todoEntryNotFound);
    return row;
  };
  const item = (where: ChannelActing, id: string) => {
    const row = home.todoItem(where.channel.id, id);
    if (!row) throw new HttpError(404, GroupText.todoEntryNotFound);
    return row;
  };

  const boardOf = (channelId: string) => ({
    todoCategories: home.todoColumns(channelId).map(columnAnswer),
    todoItems: home.todoItems(channelId).map(itemAnswer),
  });
  /** Every change reaches the members who have the board open, as the service now holds it. */
  const changed = (where: ChannelActing) =>
    deliverTodoBoard(ctx, where.view, { groupId: where.view.id, channelId: where.channel.id, ...boardOf(where.channel.id) });

  router.get('/api/groups/:groupId/channels/:channelId/todo', auth, (req, res) => {
    const where = board(req, res);
    const answer: TodoBoardAnswer = { success: true, ...boardOf(where.channel.id) };
    res.json(answer);
  });

  router.post('/api/groups/:groupId/channels/:channelId/todo', auth, jsonBody, refuseForgedSender, (req, res) => {
    const where = board(req, res);
    requireManager(where);
    const input = parse(todoCreateBody, req.body);
    const count = home.todoColumns(where.channel.id).length + home.todoItems(where.channel.id).length;
    if (count >= TODO_MAX_ENTRIES) throw new HttpError(409, GroupText.tooManyTodoEntries);
    if (input.type === 'category') {
      const category = columnAnswer(home.createTodoColumn(where.channel.id, input.title));
      changed(where);
      res.status(201).json({ success: true, category });
      return;
    }
    column(where, input.categoryId);
    const created = itemAnswer(home.createTodoItem(where.channel.id, input.categoryId, input.title));
    changed(where);
    res.status(201).json({ success: true, item: created });
  });

  router.patch('/api/groups/:groupId/channels/:channelId/todo', auth, jsonBody, refuseForgedSender, (req, res) => {
    const where = board(req, res);
    const input = parse(todoUpdateBody, req.body);
    if ('toggleItem' in input) {
      home.toggleTodoItem(item(where, input.toggleItem).id);
    } else if ('moveItem' in input) {
      const moved = item(where, input.moveItem.id);
      home.moveTodoItem(where.channel.id, moved.id, column(where, input.moveItem.categoryId).id, input.moveItem.position);
    } else if ('items' in input) {
      for (const entry of input.items) {
        item(where, entry._id);
        column(where, entry.categoryId);
      }
      home.placeTodoItems(
        where.channel.id,
        input.items.map((entry) => ({ id: entry._id, position: entry.position, columnId: entry.categoryId })),
      );
    } else {
      requireManager(where);
      if ('renameCategory' in input)
        home.renameTodoColumn(column(where, input.renameCategory.id).id, input.renameCategory.title);
      else if ('editItem' in input) home.renameTodoItem(item(where, input.editItem.id).id, input.editItem.title);
      else if ('moveCategory' in input)
        home.moveTodoColumn(where.channel.id, column(where, input.moveCategory.id).id, input.moveCategory.position);
      else {
        for (const entry of input.categories) column(where, entry._id);
        home.placeTodoColumns(
          where.channel.id,
          input.categories.map((entry) => ({ id: entry._id, position: entry.position })),
        );
      }
    }
    changed(where);
    res.json(ok);
  });

  router.delete('/api/groups/:groupId/channels/:channelId/todo', auth, jsonBody, refuseForgedSender, (req, res) => {
    const where = board(req, res);
    requireManager(where);
    const input = parse(todoDeleteBody, req.body);
    if (input.type === 'category') home.deleteTodoColumn(where.channel.id, column(where, input.id).id);
    else home.deleteTodoItem(where.channel.id, item(where, input.id).id);
    changed(where);
    res.json(ok);
  });
}
