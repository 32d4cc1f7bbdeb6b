import { Router, type Response } from 'express';
import {
  POST_AUDIENCES,
  STORY_LIMITS,
  TEXT_ONLY_STORY,
  type CreateStoryAnswer,
  type CreateStoryRequest,
  type StoriesAnswer,
  type StoryLikeAnswer,
  type StoryLikeRequest,
  type StoryMediaAnswer,
  type StoryRecord,
} from '@velmora/contract';
import { z } from 'zod';
import type { ServiceContext } from '../context';
import { ErrorText, FieldError, HttpError, refusalsWithMessage } from '../http/errors';
import { budgetedJsonBody } from '../http/bodies';
import { currentUser, jsonBody, refuseForgedSender, requireUser } from '../http/middleware';
import { RateLimiter, spend } from '../http/rate-limit';
import { body, idField, oneOfField, parse, schemaMessage, textField } from '../http/schemas';
import { queryId } from '../http/validate';
import { ACCEPTED_IMAGES, ACCEPTED_VIDEOS, checkedUpload, uploadRequestBody } from '../media/media-checks';
import type { AudienceRule } from '../media/upload-store';
import type { StoryRow } from '../repositories/stories';
import { canSee } from '../social/audience';

/** Pictures and videos of stories: seen by whoever may see the story, until it expires. */
export const STORY_MEDIA_KIND = 'story';

const ACCEPTED = new Map([...ACCEPTED_IMAGES, ...ACCEPTED_VIDEOS]);

/** A 15 MB video is about 20 MB of Base64; a little more is read so that it is refused with its own text. */
const storyUploadBody = budgetedJsonBody(28 * 1024 * 1024);

const createBody = body({
  storyText: z
    .string({ error: schemaMessage(FieldError.type('storyText', 'string')) })
    .max(STORY_LIMITS.textMax, schemaMessage(FieldError.tooLong('storyText', STORY_LIMITS.textMax)))
    .optional()
    .transform((text) => text ?? ''),
  storyMedia: z
    .array(textField('storyMedia', { max: 512 }), { error: schemaMessage(FieldError.type('storyMedia', 'list')) })
    .max(1, schemaMessage(FieldError.tooMany('storyMedia', 1)))
    .optional()
    .transform((media) => media ?? []),
  whoCanSee: oneOfField('whoCanSee', POST_AUDIENCES)
    .optional()
    .transform((audience) => audience ?? 'public'),
}) satisfies z.ZodType<CreateStoryRequest>;

const likeBody = body({ storyId: idField('storyId') }) satisfies z.ZodType<StoryLikeRequest>;

const expired = (story: StoryRow, now = new Date().toISOString()) => story.expires_at <= now;

export function storyMediaAudience(ctx: ServiceContext): AudienceRule {
  return (viewerId, upload) => {
    const story = upload.scope === null ? undefined : ctx.repositories.stories.findById(upload.scope);
    return (
      story !== undefined &&
      !expired(story) &&
      canSee(ctx.repositories.relationships, viewerId, story.author_id, story.who_can_see)
    );
  };
}

function toStoryRecords(ctx: ServiceContext, rows: StoryRow[]): StoryRecord[] {
  if (rows.length === 0) return [];
  const { stories } = ctx.repositories;
  const likes = stories.likes(rows.map((s) => s.id));
  const authors = stories.authors(rows);
  return rows.map((row) => {
    const author = authors.get(row.author_id);
    return {
      _id: row.id,
      storyText: row.story_text,
      storyMedia: [row.media],
      whoCanSee: row.who_can_see,
      createdBy: {
        _id: row.author_id,
        id: row.author_id,
        name: author?.name ?? '',
        profileImage: author?.profile_image ?? null,
        picture: author?.picture ?? null,
      },
      createdAt: row.created_at,
      expiresAt: row.expires_at,
      likes: likes.get(row.id) ?? [],
    };
  });
}

export function storyRoutes(ctx: ServiceContext): Router {
  const router = Router();
  const { stories, relationships, uploads } = ctx.repositories;
  const auth = requireUser(ctx);
  const writes = new RateLimiter({ capacity: ctx.settings.postWritesPerMinute, perSeconds: 60 });
  const uploaded = new RateLimiter({ capacity: ctx.settings.uploadBytesPerMinute, perSeconds: 60 });

  /** A story the reader may see: the author's own always, others' only until they expire. */
  const visibleStory = (viewerId: string, storyId: string): StoryRow => {
    const story = stories.findById(storyId);
    const shown =
      story !== undefined &&
      (story.author_id === viewerId ||
        (!expired(story) && canSee(relationships, viewerId, story.author_id, story.who_can_see)));
    if (!shown) throw new HttpError(404, ErrorText.storyNotFound);
    return story;
  };

  const answerStories = (res: Response, rows: StoryRow[]) => {
    const answer: StoriesAnswer = { success: true, stories: toStoryRecords(ctx, rows) };
    res.json(answer);
  };

  router.get('/api/stories', auth, (_req, res) => {
    answerStories(res, stories.visible(currentUser(res).id, new Date().toISOString()));
  });

  router.get('/api/stories/mine', auth, (_req, res) => {
    answerStories(res, stories.mine(currentUser(res).id));
  });

  router.post('/api/stories/media', refusalsWithMessage, auth, storyUploadBody, refuseForgedSender, async (req, res) => {
    const me = currentUser(res).id;
    const { bytes, extension } = checkedUpload(parse(uploadRequestBody, req.body), ACCEPTED, ErrorText.unsupportedMediaType);
    spend(ErrorText.tooManyUploads, [uploaded, me, bytes.length]);
    const stored = await ctx.uploads.save({ ownerId: me, kind: STORY_MEDIA_KIND, folder: 'stories', extension, bytes });
    const answer: StoryMediaAnswer = { success: true, message: 'Dosya yüklendi', file: stored, fileName: stored };
    res.status(201).json(answer);
  });

  router.post('/api/stories', auth, jsonBody, refuseForgedSender, (req, res) => {
    const me = currentUser(res).id;
    const draft = parse(createBody, req.body);
    const medium = draft.storyMedia[0] ?? TEXT_ONLY_STORY;
    if (medium === TEXT_ONLY_STORY && draft.storyText.trim() === '') throw new HttpError(400, ErrorText.emptyStory);
    if (medium !== TEXT_ONLY_STORY) {
      const record = uploads.find(medium);
      if (!record || record.ownerId !== me || record.kind !== STORY_MEDIA_KIND || record.scope !== null) {
        throw new HttpError(400, ErrorText.mediaNotYours);
      }
    }
    spend(ErrorText.tooManyPosts, [writes, me, 1]);
    const expiresAt = new Date(Date.now() + ctx.settings.storyTtlSeconds * 1000).toISOString();
    const story = ctx.repositories.db.transaction(() => {
      const row = stories.create({ authorId: me, storyText: draft.storyText, media: medium, whoCanSee: draft.whoCanSee, expiresAt });
      if (medium !== TEXT_ONLY_STORY) uploads.setScope(medium, row.id);
      return row;
    })();
    const answer: CreateStoryAnswer = { success: true, message: 'Hikaye paylaşıldı', story: toStoryRecords(ctx, [story])[0] };
    res.status(201).json(answer);
  });

  router.post('/api/stories/like', auth, jsonBody, refuseForgedSender, (req, res) => {
    const me = currentUser(res).id;
    const story = visibleStory(me, parse(likeBody, req.body).storyId);
    const liked = stories.toggleLike(story.id, me);
    const answer: StoryLikeAnswer = { success: true, liked, likes: stories.likes([story.id]).get(story.id) ?? [] };
    res.json(answer);
  });

  router.delete('/api/stories', auth, async (req, res) => {
    const me = currentUser(res).id;
    const story = visibleStory(me, queryId(req.query, 'storyId'));
    if (story.author_id !== me) throw new HttpError(403, ErrorText.notOwnStory);
    const medium = stories.delete(story.id);
    if (medium !== null && medium !== TEXT_ONLY_STORY) await ctx.uploads.remove(medium);
    res.json({ success: true });
  });

  return router;
}
