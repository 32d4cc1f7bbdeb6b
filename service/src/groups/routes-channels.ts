// Text channels: history, read marks, sending (text, files, torrents, view-once, timed), reveals,
// edits, deletions, reactions, and the group's file uploads.
import type { Request, Router } from 'express';
import { z } from 'zod';
import {
  GROUP_ATTACHMENT_TYPES,
  GROUP_LIMITS,
  GROUP_MESSAGE_TYPES,
  REACTIONS_PER_USER,
  type ChannelMessageAnswer,
  type ChannelMessagesAnswer,
  type ChannelReactionAnswer,
  type ChannelReactionRequest,
  type ChannelReadAnswer,
  type DeleteChannelMessageRequest,
  type GroupAttachment,
  type GroupOkAnswer,
  type GroupUploadAnswer,
  type SendChannelMessageRequest,
} from '@velmora/contract';
import type { ServiceContext } from '../context';
import { receiveFormFile } from '../http/bodies';
import { ErrorText, FieldError, HttpError } from '../http/errors';
import { currentUser, jsonBody, refuseForgedSender, requireUser } from '../http/middleware';
import { RateLimiter, spend } from '../http/rate-limit';
import {
  body,
  displayNameField,
  emojiField,
  idField,
  isId,
  oneOfField,
  optionalBooleanField,
  parse,
  schemaMessage,
  textField,
  withoutUnsafeCharacters,
} from '../http/schemas';
import type { VerifiedOrigin } from '../messaging/forward-sources';
import { queryInteger } from '../http/validate';
import type { GroupMessageRow } from '../repositories/group-messages';
import {
  deliverDeletedMessage,
  deliverNewMessage,
  deliverReactionChange,
  deliverReadUpdate,
  deliverUpdatedMessage,
} from './delivery';
import { freeTextField, integerField } from './fields';
import { eraseViewOnceFilesWhenSeen, GROUP_FILE_KIND, messageFiles, removeGroupFiles } from './files';
import { asMember, visibleChannel, type ChannelActing } from './guards';
import { groupWriteLimits } from './limits';
import { messageAnswer } from './serialize';
import { GroupText } from './texts';

export { GROUP_FILE_KIND };
const PAGE_DEFAULT = 80;
const PAGE_MAX = GROUP_LIMITS.pageLimit;
const UPLOAD_PATH = /^uploads\/groups\/[A-Za-z0-9][A-Za-z0-9._-]{0,199}$/;
const MAGNET = /^magnet:\?[\x21-\x7e]{1,2000}$/;
const CLIENT_ID = /^[A-Za-z0-9._:-]{1,100}$/;
const EXTENSION = /\.([A-Za-z0-9]{1,10})$/;
const YEAR_MS = 365 * 86_400_000;

const uploadPath = (name: string) =>
  z
    .string({ error: schemaMessage(FieldError.type(name, 'string')) })
    .regex(UPLOAD_PATH, schemaMessage(FieldError.invalidFormat(name)));

const attachmentField = z.object(
  {
    fileUrl: uploadPath('fileUrl'),
    fileName: displayNameField('fileName', { max: 255 }),
    fileSize: integerField('fileSize', 0, GROUP_LIMITS.uploadBytes),
    mimeType: textField('mimeType', { max: 255 }),
    messageType: oneOfField('messageType', GROUP_ATTACHMENT_TYPES),
  },
  { error: schemaMessage(FieldError.type('attachments', 'object')) },
) satisfies z.ZodType<GroupAttachment>;

const sendBody = body({
  content: freeTextField('content', GROUP_LIMITS.messageContent).optional(),
  messageType: oneOfField('messageType', GROUP_MESSAGE_TYPES).optional(),
  replyTo: idField('replyTo').nullish(),
  isSingleUse: optionalBooleanField('isSingleUse'),
  expiresAt: z.iso.datetime({ offset: true, error: schemaMessage(FieldError.invalidFormat('expiresAt')) }).nullish(),
  fileUrl: uploadPath('fileUrl').optional(),
  fileName: displayNameField('fileName', { max: 255 }).optional(),
  fileSize: integerField('fileSize', 0, GROUP_LIMITS.uploadBytes).optional(),
  mimeType: textField('mimeType', { max: 255 }).optional(),
  attachments: z
    .array(attachmentField, { error: schemaMessage(FieldError.type('attachments', 'list')) })
    .max(GROUP_LIMITS.attachments, schemaMessage(FieldError.tooMany('attachments', GROUP_LIMITS.attachments)))
    .optional(),
  magnetURI: z
    .string()
    .regex(MAGNET, schemaMessage(FieldError.invalidFormat('magnetURI')))
    .optional(),
  clientMessageId: z
    .string()
    .regex(CLIENT_ID, schemaMessage(FieldError.invalidFormat('clientMessageId')))
    .optional(),
}) satisfies z.ZodType<SendChannelMessageRequest>;

const updateBody = z.union([
  body({
    action: z.literal('edit'),
    messageId: idField('messageId'),
    content: textField('content', { max: GROUP_LIMITS.messageContent }),
  }),
  body({ action: z.literal('reveal').optional(), messageId: idField('messageId') }),
]);

const deleteBody = body({ messageId: idField('messageId') }) satisfies z.ZodType<DeleteChannelMessageRequest>;
const reactionBody = body({
  messageId: idField('messageId'),
  emoji: emojiField('emoji'),
}) satisfies z.ZodType<ChannelReactionRequest>;

function requireText(where: ChannelActing): void {
  if (where.channel.type !== 'text' && where.channel.type !== 'announcement')
    throw new HttpError(404, GroupText.notTextChannel);
}

export function channelRoutes(ctx: ServiceContext, router: Router): void {
  const auth = requireUser(ctx);
  const { groupMessages: messages } = ctx.repositories;
  const writes = new RateLimiter({ capacity: ctx.settings.messagesPerMinute, perSeconds: 60 });
  const limits = groupWriteLimits(ctx);

  /** Timed messages that ran out lose their content and files; open views learn of it. */
  const expireDue = async () => {
    for (const { row, files } of messages.expireDue(new Date().toISOString())) {
      const view = ctx.groupAccess.view(row.group_id);
      if (view) deliverUpdatedMessage(ctx, view, row);
      for (const file of files) await ctx.uploads.remove(file);
    }
  };

  const textChannel = (req: Request, res: Parameters<typeof currentUser>[0]) => {
    const where = visibleChannel(asMember(ctx, res, req.params.groupId), req.params.channelId);
    requireText(where);
    return where;
  };

  const present = (rows: GroupMessageRow[], viewerId: string) => {
    const extras = messages.extras(
      rows.map((row) => row.id),
      viewerId,
    );
    return rows.map((row) => messageAnswer(row, extras));
  };

  /** A stored message of this channel, or 404 (ids of other channels included). */
  const messageOf = (where: ChannelActing, messageId: string) => {
    const row = messages.inChannel(where.channel.id, messageId);
    if (!row) throw new HttpError(404, ErrorText.messageNotFound);
    return row;
  };

  router.get('/api/groups/:groupId/channels/:channelId', auth, async (req, res) => {
    const where = textChannel(req, res);
    const page = queryInteger(req.query, 'page', 1, 100_000, 1);
    const limit = queryInteger(req.query, 'limit', 1, PAGE_MAX, PAGE_DEFAULT);
    await expireDue();
    const rows = messages.page(where.channel.id, limit + 1, (page - 1) * limit);
    const answer: ChannelMessagesAnswer = {
      success: true,
      messages: present(rows.slice(0, limit), where.userId),
      hasMore: rows.length > limit,
    };
    res.json(answer);
  });

  router.post('/api/groups/:groupId/channels/:channelId/read', auth, jsonBody, refuseForgedSender, (req, res) => {
    const where = textChannel(req, res);
    const readAt = new Date().toISOString();
    const messageIds = messages.markRead(where.channel.id, where.userId, readAt);
    if (messageIds.length > 0) deliverReadUpdate(ctx, where.view, where.channel.id, where.userId, messageIds, readAt);
    const answer: ChannelReadAnswer = { success: true, messageIds, readAt };
    res.json(answer);
  });

  router.post(
    '/api/groups/:groupId/channels/:channelId/messages',
    auth,
    jsonBody,
    refuseForgedSender,
    async (req, res) => {
      const where = textChannel(req, res);
      const input = parse(sendBody, req.body);
      if (input.clientMessageId) {
        const earlier = messages.findByClientId(where.userId, input.clientMessageId);
        if (earlier && earlier.channel_id === where.channel.id) {
          const answer: ChannelMessageAnswer = { success: true, data: present([earlier], where.userId)[0] };
          res.json(answer);
          return;
        }
      }
      if (!where.rights.canWrite) {
        throw new HttpError(
          403,
          where.member.mutedUntil !== null && where.member.mutedUntil > Date.now()
            ? GroupText.muted
            : GroupText.cannotWrite,
        );
      }
      const attachments = input.attachments ?? [];
      const fileUrl = input.fileUrl ?? attachments[0]?.fileUrl ?? null;
      const hasFile = fileUrl !== null;
      const messageType =
        input.messageType ??
        (input.magnetURI ? 'file-torrent' : hasFile ? (attachments[0]?.messageType ?? 'file') : 'text');
      const content = input.content ?? '';
      if (messageType === 'text' && !content && !hasFile) throw new HttpError(400, ErrorText.emptyMessage);
      if (messageType === 'file-torrent' && !input.magnetURI) throw new HttpError(400, GroupText.fileRequired);
      if (messageType !== 'text' && messageType !== 'file-torrent' && !hasFile)
        throw new HttpError(400, GroupText.fileRequired);
      if ((hasFile || input.magnetURI) && !where.permissions.attachFiles)
        throw new HttpError(403, GroupText.cannotAttach);
      // Files must be this group's uploads that the sender may see.
      for (const path of new Set([...(input.fileUrl ? [input.fileUrl] : []), ...attachments.map((a) => a.fileUrl)])) {
        const record = ctx.uploads.visibleRecord(where.userId, path);
        if (!record || record.kind !== GROUP_FILE_KIND || record.scope !== where.view.id)
          throw new HttpError(404, GroupText.uploadNotInGroup);
      }
      if (input.replyTo) messageOf(where, input.replyTo);
      let expiresAt: string | null = null;
      if (input.expiresAt) {
        const at = Date.parse(input.expiresAt);
        if (!(at > Date.now() && at <= Date.now() + YEAR_MS)) throw new HttpError(400, ErrorText.expiryNotInFuture);
        expiresAt = new Date(at).toISOString();
      }
      if (where.channel.slow_mode > 0 && !where.rights.canManageMessages) {
        const last = messages.lastSentAt(where.channel.id, where.userId);
        const wait = last ? Date.parse(last) + where.channel.slow_mode * 1000 - Date.now() : 0;
        if (wait > 0) throw new HttpError(429, GroupText.slowMode, { 'Retry-After': String(Math.ceil(wait / 1000)) });
      }
      spend(ErrorText.tooManyMessages, [writes, where.userId, 1]);
      await expireDue();
      const first = attachments[0];
      const row = messages.create({
        groupId: where.view.id,
        channelId: where.channel.id,
        senderId: where.userId,
        content,
        messageType,
        fileUrl,
        fileName: input.fileName ?? first?.fileName ?? null,
        fileSize: input.fileSize ?? first?.fileSize ?? null,
        mimeType: input.mimeType ?? first?.mimeType ?? null,
        attachments,
        magnetUri: input.magnetURI ?? null,
        replyToId: input.replyTo ?? null,
        isSingleUse: input.isSingleUse === true,
        expiresAt,
        clientMessageId: input.clientMessageId ?? null,
      });
      deliverNewMessage(ctx, where.view, row);
      const answer: ChannelMessageAnswer = { success: true, data: present([row], where.userId)[0] };
      res.status(201).json(answer);
    },
  );

  router.patch('/api/groups/:groupId/channels/:channelId/messages', auth, jsonBody, refuseForgedSender, (req, res) => {
    const where = textChannel(req, res);
    const input = parse(updateBody, req.body);
    const row = messageOf(where, input.messageId);
    if (input.action === 'edit') {
      if (row.sender_id !== where.userId) throw new HttpError(403, GroupText.notOwnMessage);
      if (row.message_type !== 'text' || row.is_single_use === 1 || row.expired_content_deleted_at !== null) {
        throw new HttpError(409, GroupText.messageNotEditable);
      }
      spend(ErrorText.tooManyMessages, [writes, where.userId, 1]);
      const edited = messages.edit(row.id, input.content);
      deliverUpdatedMessage(ctx, where.view, edited);
      const answer: ChannelMessageAnswer = { success: true, data: present([edited], where.userId)[0] };
      res.json(answer);
      return;
    }
    // A reveal: the view-once content goes out here and nowhere else, once per member.
    if (row.is_single_use !== 1) throw new HttpError(409, GroupText.notViewOnce);
    if (row.sender_id === where.userId) throw new HttpError(409, GroupText.ownViewOnce);
    if (
      row.expired_content_deleted_at !== null ||
      (row.expires_at !== null && row.expires_at <= new Date().toISOString())
    ) {
      throw new HttpError(410, ErrorText.messageNotFound);
    }
    if (!messages.recordView(row.id, where.userId, new Date().toISOString()))
      throw new HttpError(409, GroupText.alreadyViewed);
    eraseViewOnceFilesWhenSeen(ctx, row);
    const answer: ChannelMessageAnswer = {
      success: true,
      data: messageAnswer(row, messages.extras([row.id], where.userId), true),
    };
    res.json(answer);
  });

  router.delete(
    '/api/groups/:groupId/channels/:channelId/messages',
    auth,
    jsonBody,
    refuseForgedSender,
    async (req, res) => {
      const where = textChannel(req, res);
      const row = messageOf(where, parse(deleteBody, req.body).messageId);
      if (row.sender_id !== where.userId && !where.rights.canManageMessages)
        throw new HttpError(403, GroupText.cannotDeleteMessage);
      messages.delete(row.id);
      deliverDeletedMessage(ctx, where.view, where.channel.id, row.id);
      await removeGroupFiles(ctx, messageFiles(row));
      const answer: GroupOkAnswer = { success: true };
      res.json(answer);
    },
  );

  router.post('/api/groups/:groupId/channels/:channelId/reaction', auth, jsonBody, refuseForgedSender, (req, res) => {
    const where = textChannel(req, res);
    const input = parse(reactionBody, req.body);
    if (!where.permissions.addReactions) throw new HttpError(403, GroupText.cannotReact);
    const row = messageOf(where, input.messageId);
    spend(ErrorText.tooManyReactions, [limits.reactions, where.userId, 1]);
    const change = messages.toggleReaction(row.id, where.userId, input.emoji, REACTIONS_PER_USER);
    if (change === 'full') throw new HttpError(409, ErrorText.reactionsFull);
    deliverReactionChange(ctx, where.view, row, {
      emoji: input.emoji,
      userId: where.userId,
      added: change === 'added',
      count: messages.reactionCount(row.id, input.emoji),
    });
    const answer: ChannelReactionAnswer = {
      success: true,
      reactions: messages.extras([row.id], where.userId).reactions.get(row.id) ?? [],
    };
    res.json(answer);
  });

  // ---- uploads

  router.post('/api/groups/:groupId/upload', auth, async (req, res) => {
    const who = asMember(ctx, res, req.params.groupId);
    if (!who.permissions.attachFiles) throw new HttpError(403, GroupText.cannotAttach);
    const file = await receiveFormFile(req, {
      dir: ctx.uploads.incoming,
      maxBytes: GROUP_LIMITS.uploadBytes,
      tooLarge: GroupText.fileTooLarge,
      missing: GroupText.fileMissing,
    });
    spend(ErrorText.tooManyUploads, [limits.uploadBytes, who.userId, file.file.size]);
    const extension = EXTENSION.exec(file.name)?.[0].toLowerCase() ?? '';
    const fileUrl = await ctx.uploads.save({
      ownerId: who.userId,
      kind: GROUP_FILE_KIND,
      scope: who.view.id,
      folder: 'groups',
      extension,
      bytes: file.file,
    });
    const answer: GroupUploadAnswer = {
      success: true,
      fileUrl,
      fileName: withoutUnsafeCharacters(file.name),
      fileSize: file.file.size,
      mimeType: file.mimeType,
    };
    res.status(201).json(answer);
  });
}

/**
 * A group message as the source of a forward: only one the forwarder may read now. Its author,
 * group and channel come from the stored message.
 */
export function groupMessageOrigin(
  ctx: ServiceContext,
  forwarderId: string,
  source: Record<string, unknown>,
): VerifiedOrigin | null {
  const row = isId(source.messageId) ? ctx.repositories.groupMessages.find(source.messageId) : undefined;
  if (!row) return null;
  const view = ctx.groupAccess.view(row.group_id);
  const channel = view?.channel(row.channel_id);
  if (!view || !channel || !view.rights(ctx.groupAccess.member(row.group_id, forwarderId), channel).canView)
    return null;
  return {
    messageId: row.id,
    authorId: row.sender_id,
    authorName: row.sender_name,
    contextId: view.id,
    contextName: view.row.name,
    channelId: channel.id,
    channelName: channel.name,
    createdAt: row.created_at,
  };
}
