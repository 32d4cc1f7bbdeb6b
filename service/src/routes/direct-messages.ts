import express, { Router } from 'express';
import { z } from 'zod';
import {
  MESSAGE_TYPES,
  REACTIONS_PER_USER,
  type ConversationAnswer,
  type ConversationsAnswer,
  type DirectMessageAnswer,
  type EncryptedPayload,
  type ForwardedFrom,
  type MarkReadAnswer,
  type MessageAnswer,
  type MessageType,
  type MarkReadRequest,
  type OpenViewOnceAnswer,
  type OpenViewOnceRequest,
  type AttachmentAnswer,
  type AttachmentKind,
  type MessagesReadPayload,
  type PinRequest,
  type ReactionRequest,
  type RecordingPayload,
  type SendMessagePayload,
  type ToggleAnswer,
  type TypingPayload,
} from '@velmora/contract';
import type { ServiceContext } from '../context';
import { ErrorText, FieldError, HttpError, refusalsWithMessage } from '../http/errors';
import { currentUser, refuseForgedSender, requireUser } from '../http/middleware';
import {
  body,
  emojiField,
  idField,
  isId,
  oneOfField,
  optionalBooleanField,
  optionalDisplayNameField,
  optionalTextField,
  parse,
  schemaMessage,
  textField,
} from '../http/schemas';
import { pathId, queryId, queryInteger, queryText } from '../http/validate';
import { timedMessages } from '../messaging/timed-messages';
import { idSchema, parsePayload } from '../realtime/payloads';
import type { AppSocket } from '../realtime/types';
import { userRoom } from '../realtime/types';
import type { MessageFileRow, MessageRow, NewMessage } from '../repositories/direct-messages';
import { incomingFiles, removeFiles, sendBodyOptions, storeFiles } from '../messaging/message-files';
import { ReceivedFile, requireSpilledTaken, spillingJsonBody } from '../http/bodies';
import type { VerifiedOrigin } from '../messaging/forward-sources';
import { RateLimiter, spend } from '../http/rate-limit';
import type { UserRow } from '../repositories/users';
import { DEVICE_ID } from './devices';

/** Encrypted copies for every device of both users make messages larger than other bodies. */
const messageJsonBody = express.json({ limit: '1mb', strict: true, type: 'application/json' });

export const MAX_CONTENT = 20_000;
export const MAX_PAYLOADS = 100;
export const MAX_CIPHERTEXT = 200_000;
export const HISTORY_DEFAULT = 50;
export const HISTORY_MAX = 100;
const BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;
const STORED_UPLOAD = /^uploads\/(?:[A-Za-z0-9_-][A-Za-z0-9._-]*\/)*[A-Za-z0-9_-][A-Za-z0-9._-]*$/;
const CLIENT_MESSAGE_ID = /^[A-Za-z0-9._:-]{1,100}$/;
const YEAR_MS = 365 * 24 * 3600 * 1000;

function parseJson<T>(textValue: string | null, fallback: T): T {
  if (textValue === null) return fallback;
  try {
    return JSON.parse(textValue) as T;
  } catch {
    return fallback;
  }
}

/** One per-device copy, exactly in the four members the client defines; nothing else is kept. */
const copySchema = z.object({
  deviceId: z.string().regex(DEVICE_ID),
  ciphertext: z.string().min(1).max(MAX_CIPHERTEXT).regex(BASE64),
  ephemeralPublicKey: z.string().min(1).max(1000),
  senderDeviceId: z.string().regex(DEVICE_ID),
}) satisfies z.ZodType<EncryptedPayload>;

const copiesField = z
  .array(z.unknown(), { error: schemaMessage(FieldError.type('encryptedPayloads', 'list')) })
  .max(MAX_PAYLOADS, schemaMessage(FieldError.tooMany('encryptedPayloads', MAX_PAYLOADS)))
  .transform((entries, ctx) => {
    const copies: EncryptedPayload[] = [];
    for (const entry of entries) {
      const copy = copySchema.safeParse(entry);
      if (!copy.success) {
        ctx.addIssue({ code: 'custom', message: schemaMessage(FieldError.invalidFormat('encryptedPayloads')) });
        return z.NEVER;
      }
      copies.push(copy.data);
    }
    return copies;
  })
  .nullish()
  .transform((copies) => copies ?? []);

/** The text and encryption members of a send or an edit. */
const textMembers = {
  content: z
    .string({ error: schemaMessage(FieldError.type('content', 'string')) })
    .max(MAX_CONTENT, schemaMessage(FieldError.tooLong('content', MAX_CONTENT)))
    .nullish()
    .transform((content) => content ?? ''),
  isE2EE: optionalBooleanField('isE2EE').transform((flag) => flag ?? false),
  encryptedPayloads: copiesField,
};

/** The forwarded message as the client names it, with the preview the forwarder saw. */
const forwardSchema = z
  .object(
    {
      sourceType: oneOfField('sourceType', ['dm', 'group']),
      messageId: textField('messageId', { max: 100 }),
      previewText: optionalTextField('previewText', { max: 2000 }),
    },
    { error: schemaMessage(FieldError.type('forwardedFrom', 'object')) },
  )
  .nullish()
  .transform((forward) => forward ?? null);

type ForwardSource = NonNullable<z.output<typeof forwardSchema>>;

/**
 * The forward record of a send: the client names the source message, the service fills in who
 * wrote it, where and when, from a message the forwarder can read. Only the preview (the text the
 * forwarder saw, which may have been encrypted) is the client's.
 */
function forwardedFrom(ctx: ServiceContext, forwarderId: string, source: ForwardSource | null): ForwardedFrom | null {
  if (source === null) return null;
  const origin = ctx.forwards.verify(source.sourceType, forwarderId, source);
  if (!origin) throw new HttpError(400, ErrorText.forwardNotFound);
  const result: ForwardedFrom = { sourceType: source.sourceType, ...origin };
  if (source.previewText !== null) result.previewText = source.previewText;
  return result;
}

const fileSizeRange = schemaMessage(FieldError.range('fileSize', 0, Number.MAX_SAFE_INTEGER));

const receiverBody = body({ receiverId: idField('receiverId') });

const sendBody = body({
  messageType: oneOfField('messageType', MESSAGE_TYPES)
    .nullish()
    .transform((type) => type ?? 'text'),
  ...textMembers,
  fileUrl: optionalTextField('fileUrl', { max: 500 }),
  magnetURI: optionalTextField('magnetURI', { max: 8192 }),
  replyTo: idField('replyTo').nullish(),
  forwardedFrom: forwardSchema,
  isSingleUse: optionalBooleanField('isSingleUse').transform((flag) => flag ?? false),
  expiresAt: optionalTextField('expiresAt', { max: 40 }),
  fileName: optionalDisplayNameField('fileName', { max: 255 }),
  fileSize: z
    .number({ error: fileSizeRange })
    .refine(Number.isSafeInteger, fileSizeRange)
    .min(0, fileSizeRange)
    .nullish()
    .transform((size) => size ?? null),
  mimeType: optionalTextField('mimeType', { max: 255 }),
  // The sender's temporary id of the message, which makes a retried send store it once.
  clientMessageId: optionalTextField('clientMessageId', { max: 100, trim: false }).refine(
    (value) => value === null || CLIENT_MESSAGE_ID.test(value),
    schemaMessage(FieldError.invalidFormat('clientMessageId')),
  ),
});

const editBody = body(textMembers);
const markReadBody = body({ userId: idField('userId') }) satisfies z.ZodType<MarkReadRequest>;
const reactionBody = body({
  messageId: idField('messageId'),
  emoji: emojiField('emoji'),
}) satisfies z.ZodType<ReactionRequest>;
const pinBody = body({ messageId: idField('messageId') }) satisfies z.ZodType<PinRequest>;
const openBody = body({ messageId: idField('messageId') }) satisfies z.ZodType<OpenViewOnceRequest>;

/** The rule that keeps plaintext out of encrypted messages, and text messages from being empty. */
function checkText(given: { content: string; isE2EE: boolean; encryptedPayloads: EncryptedPayload[] }, messageType: MessageType) {
  const { content, isE2EE, encryptedPayloads: payloads } = given;
  if (isE2EE && content !== '') throw new HttpError(400, ErrorText.encryptedWithText);
  if (isE2EE && payloads.length === 0) throw new HttpError(400, ErrorText.encryptedWithoutCopies);
  if (!isE2EE && payloads.length > 0) throw new HttpError(400, ErrorText.plainWithCopies);
  if (!isE2EE && messageType === 'text' && content.trim() === '') throw new HttpError(400, ErrorText.emptyMessage);
  return { content, isE2EE, payloads };
}

/** A direct message as a forward's source: one the forwarder sent or received and still sees. */
export function directMessageOrigin(ctx: ServiceContext, forwarderId: string, source: Record<string, unknown>): VerifiedOrigin | null {
  const { directMessages: messages, users } = ctx.repositories;
  const row = isId(source.messageId) ? messages.findById(source.messageId) : undefined;
  if (!row || (row.sender_id !== forwarderId && row.receiver_id !== forwarderId)) return null;
  if (messages.isHiddenFor(row.id, forwarderId)) return null;
  const peerId = row.sender_id === forwarderId ? row.receiver_id : row.sender_id;
  return {
    messageId: row.id,
    authorId: row.sender_id,
    authorName: users.findById(row.sender_id)?.name ?? '',
    contextId: peerId,
    contextName: users.findById(peerId)?.name ?? '',
    createdAt: row.created_at,
  };
}

function expiryOf(raw: string | null): string | null {
  if (raw === null) return null;
  const when = Date.parse(raw);
  if (Number.isNaN(when)) throw new HttpError(400, FieldError.invalidFormat('expiresAt'));
  const now = Date.now();
  if (when <= now || when > now + YEAR_MS) throw new HttpError(400, ErrorText.expiryNotInFuture);
  return new Date(when).toISOString();
}

export function directMessageRoutes(ctx: ServiceContext): Router {
  const router = Router();
  const { directMessages: messages, users, relationships } = ctx.repositories;
  const { realtime } = ctx;
  const auth = requireUser(ctx);

  // Timed messages are erased when due by the sweeper's timer, and before anything is read or
  // written in case the timer has not fired yet.
  const timed = timedMessages(ctx);
  timed.schedule();
  const sweep = () => timed.sweep();

  // What one user may write (sends and edits), so that nobody can fill conversations without limit.
  const writes = new RateLimiter({ capacity: ctx.settings.messagesPerMinute, perSeconds: 60 });
  const writtenBytes = new RateLimiter({ capacity: ctx.settings.messageBytesPerMinute, perSeconds: 60 });
  const fileBytes = new RateLimiter({ capacity: ctx.settings.uploadBytesPerMinute, perSeconds: 60 });
  const reactions = new RateLimiter({ capacity: ctx.settings.reactionsPerMinute, perSeconds: 60 });
  const spendWrite = (userId: string, bytes: number, filesBytes = 0) => {
    spend(ErrorText.tooManyMessages, [writes, userId, 1], [writtenBytes, userId, bytes]);
    if (filesBytes > 0) spend(ErrorText.tooManyUploads, [fileBytes, userId, filesBytes]);
  };

  /** The conversation partner: a real user other than the caller. */
  const peer = (me: UserRow, peerId: string): UserRow => {
    if (peerId === me.id) throw new HttpError(400, ErrorText.notYourself);
    const other = users.findById(peerId);
    if (!other) throw new HttpError(404, ErrorText.userNotFound);
    return other;
  };

  /** A message the caller takes part in and has not deleted for themself; others' messages do not exist for them. */
  const ownConversationMessage = (me: UserRow, messageId: string): MessageRow => {
    const row = messages.findById(messageId);
    if (!row || (row.sender_id !== me.id && row.receiver_id !== me.id) || messages.isHiddenFor(row.id, me.id)) {
      throw new HttpError(404, ErrorText.messageNotFound);
    }
    return row;
  };

  const otherSide = (row: MessageRow, userId: string) => (row.sender_id === userId ? row.receiver_id : row.sender_id);

  router.get('/api/directmessages/all', auth, async (_req, res) => {
    const me = currentUser(res);
    await sweep();
    const answer: ConversationsAnswer = {
      success: true,
      conversations: messages.conversations(me.id).map((row) => {
        const other = users.findById(row.peer_id);
        const expired = row.expired_content_deleted_at !== null;
        const plainText = row.is_e2ee === 1 || row.is_single_use === 1 || expired ? '' : row.content;
        // The receiver of an unopened view-once message gets none of its content, copies included.
        const sealedAway = row.is_single_use === 1 && row.receiver_id === me.id;
        return {
          userId: row.peer_id,
          userName: other?.name ?? '',
          userAvatar: other?.profile_image ?? other?.picture ?? null,
          lastMessage: plainText,
          lastMessageType: row.message_type as MessageType,
          lastMessageTime: row.created_at,
          lastMessageSender: row.sender_id,
          lastMessageIsE2EE: row.is_e2ee === 1,
          lastMessageEncryptedPayloads: sealedAway ? [] : parseJson<EncryptedPayload[]>(row.encrypted_payloads, []),
          lastMessageIsSingleUse: row.is_single_use === 1,
          lastMessageViewedAt: row.viewed_at,
          lastMessageIsExpired: expired,
          lastMessageExpiredContentDeletedAt: row.expired_content_deleted_at,
          unreadCount: row.unread,
        };
      }),
    };
    res.json(answer);
  });

  router.get('/api/directmessages/conversation/:peerId', auth, async (req, res) => {
    const me = currentUser(res);
    const other = peer(me, pathId(req.params.peerId, 'peerId'));
    const limit = queryInteger(req.query, 'limit', 1, HISTORY_MAX, HISTORY_DEFAULT);
    let beforeSeq: number | null = null;
    if ((req.query as Record<string, unknown>).before !== undefined) {
      const before = ownConversationMessage(me, queryId(req.query, 'before'));
      if (otherSide(before, me.id) !== other.id) throw new HttpError(404, ErrorText.messageNotFound);
      beforeSeq = before.seq;
    }
    await sweep();
    const rows = messages.page(me.id, other.id, limit, beforeSeq, ctx.settings.historyPageBytes);
    const answer: ConversationAnswer = {
      success: true,
      messages: presentAll(ctx, rows, me.id),
      hasMore: rows.length > 0 && messages.hasOlder(me.id, other.id, rows[0].seq),
    };
    res.json(answer);
  });

  // A send may carry files as Base64 up to the file limit: they are decoded to disk as they arrive.
  const sendJsonBody = spillingJsonBody(sendBodyOptions(ctx.uploads.incoming));
  router.post('/api/directmessages/send', refusalsWithMessage, auth, sendJsonBody, refuseForgedSender, async (req, res) => {
    const me = currentUser(res);
    const receiver = peer(me, parse(receiverBody, req.body).receiverId);
    if (relationships.blockedEitherWay(me.id, receiver.id)) throw new HttpError(403, ErrorText.contactBlocked);
    const given = parse(sendBody, req.body);
    const messageType = given.messageType;
    const { content, isE2EE, payloads } = checkText(given, messageType);
    const files = incomingFiles(req.body as Record<string, unknown>, copiesField, {
      messageType,
      fileName: given.fileName,
      mimeType: given.mimeType,
    });
    const spilled = files.flatMap((file) => (file.bytes instanceof ReceivedFile ? [file.bytes] : []));
    requireSpilledTaken(req, new Set(spilled), ErrorText.messageFileTooLarge);
    const fileData = (req.body as Record<string, unknown>).fileData;
    const voiceClip = fileData !== undefined && fileData !== null ? files[0] : null;
    if (voiceClip && given.fileUrl !== null) throw new HttpError(400, ErrorText.fileDataAndAttachments);

    const fileUrl = given.fileUrl;
    if (fileUrl !== null && (!STORED_UPLOAD.test(fileUrl) || fileUrl.split('/').includes('..'))) {
      throw new HttpError(400, ErrorText.invalidFileName);
    }
    // The receiver may see the file once the message carries it, so only a file the sender may see can go in.
    if (fileUrl !== null && !ctx.uploads.canView(me.id, fileUrl)) throw new HttpError(404, ErrorText.fileNotFound);
    const magnetUri = given.magnetURI;
    if (magnetUri !== null && !magnetUri.startsWith('magnet:?')) throw new HttpError(400, FieldError.invalidFormat('magnetURI'));
    if (messageType !== 'text' && fileUrl === null && magnetUri === null && files.length === 0) {
      throw new HttpError(400, ErrorText.fileReferenceRequired);
    }

    let replyToId: string | null = null;
    if (given.replyTo !== undefined && given.replyTo !== null) {
      const quoted = messages.findById(given.replyTo);
      const inConversation =
        quoted !== undefined &&
        ((quoted.sender_id === me.id && quoted.receiver_id === receiver.id) ||
          (quoted.sender_id === receiver.id && quoted.receiver_id === me.id));
      if (!inConversation || messages.isHiddenFor(quoted.id, me.id)) throw new HttpError(400, ErrorText.replyNotFound);
      replyToId = quoted.id;
    }
    const forward = forwardedFrom(ctx, me.id, given.forwardedFrom);
    const clientId = given.clientMessageId;
    const encrypted = JSON.stringify(payloads);

    // A retry of a send whose answer was lost gets the stored message, not a second one.
    const earlier = clientId === null ? undefined : messages.findByClientId(me.id, clientId);
    if (earlier) {
      const same =
        earlier.receiver_id === receiver.id &&
        earlier.message_type === messageType &&
        earlier.content === content &&
        earlier.encrypted_payloads === encrypted;
      if (!same) throw new HttpError(409, ErrorText.idempotencyKeyReused);
      const repeated: MessageAnswer = { success: true, message: present(ctx, earlier, me.id) };
      res.json(repeated);
      return;
    }
    spendWrite(
      me.id,
      Buffer.byteLength(content) + Buffer.byteLength(encrypted),
      files.reduce((sum, file) => sum + file.byteLength, 0),
    );
    await sweep();
    const stored = await storeFiles(ctx, me.id, receiver.id, files);
    // The message names its first file too, for clients that show one file per message.
    const first = stored[0];

    const message: NewMessage = {
      senderId: me.id,
      receiverId: receiver.id,
      content,
      messageType,
      isE2EE,
      encryptedPayloads: encrypted,
      replyToId,
      forwardedFrom: forward ? JSON.stringify(forward) : null,
      isSingleUse: given.isSingleUse,
      expiresAt: expiryOf(given.expiresAt),
      fileUrl: first?.fileUrl ?? fileUrl,
      fileName: first?.fileName ?? given.fileName,
      fileSize: first?.fileSize ?? given.fileSize,
      mimeType: first?.mimeType ?? given.mimeType,
      magnetUri,
      clientMessageId: clientId,
    };
    let row: MessageRow;
    try {
      row = messages.create(message, voiceClip ? [] : stored);
    } catch (error) {
      await removeFiles(ctx, stored.map((file) => file.fileUrl));
      throw error;
    }
    if (row.expires_at !== null) timed.schedule();
    // Pushed at once, so that delivery never depends on the sender's "send-message".
    if (realtime.isOnline(receiver.id)) {
      realtime.emitToUser(receiver.id, 'receiveMessage', present(ctx, row, receiver.id, true));
      const deliveredAt = new Date().toISOString();
      if (messages.markDelivered(row.id, deliveredAt)) row = { ...row, delivered_at: deliveredAt };
      realtime.emitToUser(me.id, 'message-status-update', { messageId: row.id, status: 'delivered', deliveredAt });
    }
    const answer: MessageAnswer = { success: true, message: present(ctx, row, me.id, true) };
    res.json(answer);
  });

  router.post('/api/directmessages/mark-read', auth, messageJsonBody, refuseForgedSender, (req, res) => {
    const me = currentUser(res);
    const other = peer(me, parse(markReadBody, req.body).userId);
    const readAt = new Date().toISOString();
    const share = ctx.privacy.sharesReadReceipts(me.id);
    const count = messages.markRead(me.id, other.id, readAt, share);
    if (count > 0) {
      const payload: MessagesReadPayload = { senderId: other.id, receiverId: me.id, readAt };
      // The reader's other connections clear their unread marks; the sender learns only what the reader shares.
      realtime.emitToUser(me.id, 'messages-read-update', payload);
      if (share && !relationships.blockedEitherWay(me.id, other.id)) {
        realtime.emitToUser(other.id, 'messages-read-update', payload);
      }
    }
    const answer: MarkReadAnswer = { success: true, count };
    res.json(answer);
  });

  router.post('/api/directmessages/reaction', auth, messageJsonBody, refuseForgedSender, (req, res) => {
    const { messageId, emoji } = parse(reactionBody, req.body);
    const me = currentUser(res);
    const row = ownConversationMessage(me, messageId);
    if (relationships.blockedEitherWay(me.id, otherSide(row, me.id))) throw new HttpError(403, ErrorText.contactBlocked);
    spend(ErrorText.tooManyReactions, [reactions, me.id, 1]);
    const change = messages.toggleReaction(row.id, me.id, emoji, REACTIONS_PER_USER);
    if (change === 'full') throw new HttpError(409, ErrorText.reactionsFull);
    const active = change === 'added';
    const answer: ToggleAnswer = { success: true, active, message: present(ctx, row, me.id) };
    res.json(answer);
  });

  router.post('/api/directmessages/pin', auth, messageJsonBody, refuseForgedSender, (req, res) => {
    const me = currentUser(res);
    const row = ownConversationMessage(me, parse(pinBody, req.body).messageId);
    const active = messages.togglePin(row.id, me.id);
    const answer: ToggleAnswer = { success: true, active, message: present(ctx, row, me.id) };
    res.json(answer);
  });

  // For clients that show view-once content: the receiver gets it in this one answer, then it is gone.
  router.post('/api/directmessages/view-once/open', auth, messageJsonBody, refuseForgedSender, async (req, res) => {
    const me = currentUser(res);
    const row = ownConversationMessage(me, parse(openBody, req.body).messageId);
    if (row.is_single_use !== 1) throw new HttpError(409, ErrorText.notViewOnce);
    if (row.receiver_id !== me.id) throw new HttpError(403, ErrorText.viewOnceNotReceiver);
    await sweep();
    // The bytes are read first: the opening removes the stored files.
    const candidates = messages.filesOf([row.id]).get(row.id) ?? [];
    const paths = [...new Set([...(row.file_url ? [row.file_url] : []), ...candidates.map((file) => file.file_url)])];
    const bytes = new Map<string, Buffer>();
    for (const stored of paths) {
      const file = await ctx.uploads.readIfPresent(stored);
      if (file) bytes.set(stored, file);
    }
    const viewedAt = new Date().toISOString();
    const opened = messages.openViewOnce(row.id, me.id, viewedAt);
    if (!opened) throw new HttpError(409, ErrorText.viewOnceGone);
    await removeFiles(ctx, paths);
    for (const userId of [opened.row.sender_id, me.id]) {
      realtime.emitToUser(userId, 'message-viewed', { messageId: row.id, viewedAt });
    }
    const shown = presentAll(ctx, [{ ...opened.row, viewed_at: viewedAt }], me.id, false, new Map([[row.id, opened.files]]), true)[0];
    const answer: OpenViewOnceAnswer = {
      success: true,
      message: shown,
      files: paths.filter((stored) => bytes.has(stored)).map((stored) => ({ fileUrl: stored, fileData: bytes.get(stored)!.toString('base64') })),
    };
    res.json(answer);
  });

  router.patch('/api/messages/:id', auth, messageJsonBody, refuseForgedSender, async (req, res) => {
    const given = parse(editBody, req.body);
    const me = currentUser(res);
    const row = ownConversationMessage(me, pathId(req.params.id, 'id'));
    if (row.sender_id !== me.id) throw new HttpError(403, ErrorText.notOwnMessage);
    await sweep();
    const current = messages.findById(row.id)!;
    if (current.message_type !== 'text' || current.is_single_use === 1 || current.expired_content_deleted_at !== null) {
      throw new HttpError(409, ErrorText.messageNotEditable);
    }
    if (relationships.blockedEitherWay(me.id, current.receiver_id)) throw new HttpError(403, ErrorText.contactBlocked);
    const { content, isE2EE, payloads } = checkText(given, 'text');
    const encrypted = JSON.stringify(payloads);
    spendWrite(me.id, Buffer.byteLength(content) + Buffer.byteLength(encrypted));
    const edited = messages.edit(row.id, content, isE2EE, encrypted);
    const answer: MessageAnswer = { success: true, message: present(ctx, edited, me.id) };
    res.json(answer);
  });

  router.delete('/api/directmessages/delete', auth, async (req, res) => {
    const me = currentUser(res);
    const row = ownConversationMessage(me, queryId(req.query, 'messageId'));
    const type = queryText(req.query, 'type', 20);
    if (type !== 'me' && type !== 'everyone') throw new HttpError(400, FieldError.oneOf('type', ['me', 'everyone']));
    if (type === 'everyone') {
      if (row.sender_id !== me.id) throw new HttpError(403, ErrorText.notOwnMessage);
      const files = [...(row.file_url ? [row.file_url] : []), ...(messages.filesOf([row.id]).get(row.id) ?? []).map((f) => f.file_url)];
      messages.delete(row.id);
      // Its files go with it, unless a forward still carries them.
      await removeFiles(ctx, files);
    } else {
      messages.hide(row.id, me.id);
    }
    res.json({ success: true });
  });

  return router;
}

const sendMessagePayload = z.object({
  senderId: z.string().optional(),
  receiverId: idSchema,
  message: z.object({ _id: z.string().optional(), id: z.string().optional() }),
}) satisfies z.ZodType<SendMessagePayload>;

/** A signal's flag is on only when it is `true`; any other value switches it off. */
const flag = z.unknown().transform((value) => value === true);
const typingPayload = z.object({ receiverId: idSchema, isTyping: flag }) satisfies z.ZodType<TypingPayload>;
const recordingPayload = z.object({ receiverId: idSchema, isRecording: flag }) satisfies z.ZodType<RecordingPayload>;

/** Realtime side of direct messages: delivery on connect, "send-message", typing and recording signals. */
export function directMessageSocket(socket: AppSocket, ctx: ServiceContext): void {
  const { directMessages: messages, relationships } = ctx.repositories;

  // The sender's other connections learn of the message; the receiver already got it when it was stored.
  socket.on('send-message', (raw: unknown) => {
    const me = socket.data.userId;
    const payload = parsePayload(sendMessagePayload, raw);
    if (!me || !payload) return;
    const messageId = payload.message._id ?? payload.message.id;
    if (!isId(messageId)) return;
    const row = messages.findById(messageId);
    if (!row || row.sender_id !== me || payload.receiverId !== row.receiver_id) return;
    socket.to(userRoom(me)).emit('messageSent', present(ctx, row, me));
  });

  /** A signal from the connection's user to another: the sender is never taken from the payload. */
  const mayReach = (me: string | undefined, receiverId: string): me is string =>
    me !== undefined && receiverId !== me && !relationships.blockedEitherWay(me, receiverId);

  socket.on('userTyping', (raw: unknown) => {
    const me = socket.data.userId;
    const payload = parsePayload(typingPayload, raw);
    if (!payload || !mayReach(me, payload.receiverId)) return;
    const relayed = { userId: me, receiverId: payload.receiverId, isTyping: payload.isTyping, from: me };
    ctx.realtime.emitToUser(payload.receiverId, 'userTyping', relayed);
    ctx.realtime.emitToUser(payload.receiverId, 'user-typing', relayed);
  });

  socket.on('userRecording', (raw: unknown) => {
    const me = socket.data.userId;
    const payload = parsePayload(recordingPayload, raw);
    if (!payload || !mayReach(me, payload.receiverId)) return;
    const relayed = { userId: me, receiverId: payload.receiverId, isRecording: payload.isRecording, from: me };
    ctx.realtime.emitToUser(payload.receiverId, 'userRecording', relayed);
  });
}

/**
 * Messages that waited for a user are delivered once any connection of theirs is authenticated.
 * A connection that renewed its token gets the ones that arrived while it could not receive them.
 */
export function deliverPendingMessages(ctx: ServiceContext, userId: string, resumed = false): void {
  const { directMessages: messages } = ctx.repositories;
  const deliveredAt = new Date().toISOString();
  for (const pending of messages.deliverPending(userId, deliveredAt)) {
    if (resumed) {
      const row = messages.findById(pending.id);
      if (row) ctx.realtime.emitToUser(userId, 'receiveMessage', present(ctx, row, userId));
    }
    ctx.realtime.emitToUser(pending.sender_id, 'message-status-update', {
      messageId: pending.id,
      status: 'delivered',
      deliveredAt,
    });
  }
}

function attachmentAnswer(file: MessageFileRow): AttachmentAnswer {
  return {
    fileName: file.file_name,
    fileSize: file.file_size,
    mimeType: file.mime_type,
    messageType: file.message_type as AttachmentKind,
    fileUrl: file.file_url,
    isE2EE: file.is_e2ee === 1,
    encryptedPayloads: parseJson<EncryptedPayload[]>(file.encrypted_payloads, []),
  };
}

function present(ctx: ServiceContext, row: MessageRow, viewerId: string, fresh = false): DirectMessageAnswer {
  return presentAll(ctx, [row], viewerId, fresh)[0];
}

/** Messages as the viewer sees them: read marks reach the sender only when the reader shared them. */
function presentAll(
  ctx: ServiceContext,
  rows: MessageRow[],
  viewerId: string,
  fresh = false,
  knownFiles?: Map<string, MessageFileRow[]>,
  revealed = false,
): DirectMessageAnswer[] {
  const { directMessages: messages, users } = ctx.repositories;
  const ids = rows.map((r) => r.id);
  const files = knownFiles ?? messages.filesOf(ids);
  // A message just stored has no reactions, pins or earlier versions yet.
  const none = new Map<string, never[]>();
  const reactions = fresh ? none : messages.reactionsOf(ids);
  const pins = fresh ? none : messages.pinsOf(ids);
  const histories = fresh ? none : messages.editHistoryOf(ids);
  const names = new Map<string, string>();
  const nameOf = (userId: string) => {
    if (!names.has(userId)) names.set(userId, users.findById(userId)?.name ?? '');
    return names.get(userId)!;
  };
  return rows.map((row) => {
    // Until the receiver opens a view-once message, history and events give them nothing of it.
    if (row.is_single_use === 1 && row.receiver_id === viewerId && !revealed) {
      row = { ...row, content: '', encrypted_payloads: '[]', file_url: null, file_name: null, file_size: null, mime_type: null, magnet_uri: null };
      files.delete(row.id);
    }
    const readVisible = row.read_at !== null && (viewerId === row.receiver_id || row.read_receipt === 1);
    const answer: DirectMessageAnswer = {
      _id: row.id,
      id: row.id,
      senderId: row.sender_id,
      receiverId: row.receiver_id,
      content: row.content,
      message: row.content,
      messageType: row.message_type as MessageType,
      createdAt: row.created_at,
      status: readVisible ? 'read' : row.delivered_at !== null ? 'delivered' : 'sent',
      read: readVisible,
      isEdited: row.edited_at !== null,
      editHistory: histories.get(row.id) ?? [],
      reactions: reactions.get(row.id) ?? [],
      pinnedBy: pins.get(row.id) ?? [],
      isE2EE: row.is_e2ee === 1,
      encryptedPayloads: parseJson<EncryptedPayload[]>(row.encrypted_payloads, []),
      isSingleUse: row.is_single_use === 1,
      isExpired: row.expired_content_deleted_at !== null,
      attachments: (files.get(row.id) ?? []).map(attachmentAnswer),
    };
    if (readVisible) answer.readAt = row.read_at!;
    if (row.delivered_at !== null) answer.deliveredAt = row.delivered_at;
    if (row.viewed_at !== null) answer.viewedAt = row.viewed_at;
    if (row.edited_at !== null) answer.editedAt = row.edited_at;
    if (row.expires_at !== null) answer.expiresAt = row.expires_at;
    if (row.expired_content_deleted_at !== null) answer.expiredContentDeletedAt = row.expired_content_deleted_at;
    if (row.file_url !== null) answer.fileUrl = row.file_url;
    if (row.file_name !== null) answer.fileName = row.file_name;
    if (row.file_size !== null) answer.fileSize = row.file_size;
    if (row.mime_type !== null) answer.mimeType = row.mime_type;
    if (row.magnet_uri !== null) answer.magnetURI = row.magnet_uri;
    const forward = parseJson<ForwardedFrom | null>(row.forwarded_from, null);
    if (forward) answer.forwardedFrom = forward;
    if (row.reply_to_id !== null) {
      const quoted = messages.findById(row.reply_to_id);
      const plain =
        quoted && quoted.is_e2ee === 0 && quoted.is_single_use === 0 && quoted.expired_content_deleted_at === null
          ? quoted.content
          : '';
      answer.replyTo = {
        messageId: row.reply_to_id,
        sender: quoted?.sender_id ?? '',
        senderName: quoted ? nameOf(quoted.sender_id) : '',
        messageType: quoted?.message_type ?? 'text',
        contents: plain,
        previewText: plain,
      };
    }
    return answer;
  });
}
