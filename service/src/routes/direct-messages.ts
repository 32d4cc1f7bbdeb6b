import express, { Router } from 'express';
import {
  MESSAGE_TYPES,
  type ConversationAnswer,
  type ConversationsAnswer,
  type DirectMessageAnswer,
  type EncryptedPayload,
  type ForwardedFrom,
  type MarkReadAnswer,
  type MessageAnswer,
  type MessageType,
  type ToggleAnswer,
} from '../contract/api';
import type { MessagesReadPayload } from '../contract/events';
import type { ServiceContext } from '../context';
import { ErrorText, FieldError, HttpError } from '../http/errors';
import { currentUser, refuseForgedSender, requireUser } from '../http/middleware';
import {
  id,
  isId,
  objectBody,
  oneOf,
  optionalBoolean,
  optionalText,
  pathId,
  queryId,
  queryInteger,
  queryText,
  text,
  type Fields,
} from '../http/validate';
import type { AppSocket } from '../realtime/types';
import { userRoom } from '../realtime/types';
import type { MessageRow, NewMessage } from '../repositories/direct-messages';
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

/** The per-device copies exactly in the four members the client defines; nothing else is kept. */
function encryptedPayloads(fields: Fields): EncryptedPayload[] {
  const raw = fields.encryptedPayloads;
  if (raw === undefined || raw === null) return [];
  if (!Array.isArray(raw)) throw new HttpError(400, FieldError.type('encryptedPayloads', 'list'));
  if (raw.length > MAX_PAYLOADS) throw new HttpError(400, FieldError.tooMany('encryptedPayloads', MAX_PAYLOADS));
  const invalid = new HttpError(400, FieldError.invalidFormat('encryptedPayloads'));
  return raw.map((entry: unknown) => {
    if (typeof entry !== 'object' || entry === null || Array.isArray(entry)) throw invalid;
    const copy = entry as Record<string, unknown>;
    const { deviceId, ciphertext, ephemeralPublicKey, senderDeviceId } = copy;
    if (typeof deviceId !== 'string' || !DEVICE_ID.test(deviceId)) throw invalid;
    if (typeof senderDeviceId !== 'string' || !DEVICE_ID.test(senderDeviceId)) throw invalid;
    if (typeof ciphertext !== 'string' || ciphertext.length === 0 || ciphertext.length > MAX_CIPHERTEXT) throw invalid;
    if (!BASE64.test(ciphertext)) throw invalid;
    if (typeof ephemeralPublicKey !== 'string' || ephemeralPublicKey.length === 0 || ephemeralPublicKey.length > 1000) {
      throw invalid;
    }
    return { deviceId, ciphertext, ephemeralPublicKey, senderDeviceId };
  });
}

/** Text and encryption members of a send or an edit, with the rule that keeps plaintext out of encrypted messages. */
function body(fields: Fields, messageType: MessageType) {
  const raw = fields.content;
  if (raw !== undefined && raw !== null && typeof raw !== 'string') throw new HttpError(400, FieldError.type('content', 'string'));
  const content = typeof raw === 'string' ? raw : '';
  if (content.length > MAX_CONTENT) throw new HttpError(400, FieldError.tooLong('content', MAX_CONTENT));
  const isE2EE = optionalBoolean(fields, 'isE2EE') ?? false;
  const payloads = encryptedPayloads(fields);
  if (isE2EE && content !== '') throw new HttpError(400, ErrorText.encryptedWithText);
  if (isE2EE && payloads.length === 0) throw new HttpError(400, ErrorText.encryptedWithoutCopies);
  if (!isE2EE && payloads.length > 0) throw new HttpError(400, ErrorText.plainWithCopies);
  if (!isE2EE && messageType === 'text' && content.trim() === '') throw new HttpError(400, ErrorText.emptyMessage);
  return { content, isE2EE, payloads };
}

/**
 * The forward record of a send: the client names the source message, the service fills in who
 * wrote it, where and when, from a message the forwarder can read. Only the preview (the text the
 * forwarder saw, which may have been encrypted) is the client's.
 */
function forwardedFrom(ctx: ServiceContext, forwarderId: string, fields: Fields): ForwardedFrom | null {
  const raw = fields.forwardedFrom;
  if (raw === undefined || raw === null) return null;
  if (typeof raw !== 'object' || Array.isArray(raw)) throw new HttpError(400, FieldError.type('forwardedFrom', 'object'));
  const source = raw as Fields;
  const sourceType = oneOf(source, 'sourceType', ['dm', 'group'] as const);
  text(source, 'messageId', { max: 100 });
  const origin = ctx.forwards.verify(sourceType, forwarderId, source);
  if (!origin) throw new HttpError(400, ErrorText.forwardNotFound);
  const result: ForwardedFrom = { sourceType, ...origin };
  const preview = optionalText(source, 'previewText', { max: 2000 });
  if (preview !== null) result.previewText = preview;
  return result;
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

/** The sender's temporary id of the message, which makes a retried send store it once. */
function clientMessageId(fields: Fields): string | null {
  const value = optionalText(fields, 'clientMessageId', { max: 100, trim: false });
  if (value !== null && !CLIENT_MESSAGE_ID.test(value)) throw new HttpError(400, FieldError.invalidFormat('clientMessageId'));
  return value;
}

function expiresAt(fields: Fields): string | null {
  const raw = optionalText(fields, 'expiresAt', { max: 40 });
  if (raw === null) return null;
  const when = Date.parse(raw);
  if (Number.isNaN(when)) throw new HttpError(400, FieldError.invalidFormat('expiresAt'));
  const now = Date.now();
  if (when <= now || when > now + YEAR_MS) throw new HttpError(400, ErrorText.expiryNotInFuture);
  return new Date(when).toISOString();
}

function fileSize(fields: Fields): number | null {
  const raw = fields.fileSize;
  if (raw === undefined || raw === null) return null;
  if (typeof raw !== 'number' || !Number.isSafeInteger(raw) || raw < 0) {
    throw new HttpError(400, FieldError.range('fileSize', 0, Number.MAX_SAFE_INTEGER));
  }
  return raw;
}

export function directMessageRoutes(ctx: ServiceContext): Router {
  const router = Router();
  const { directMessages: messages, users, relationships } = ctx.repositories;
  const { realtime } = ctx;
  const auth = requireUser(ctx);

  const sweep = () => messages.expireDue(new Date().toISOString());

  // What one user may write (sends and edits), so that nobody can fill conversations without limit.
  const writes = new RateLimiter({ capacity: ctx.settings.messagesPerMinute, perSeconds: 60 });
  const writtenBytes = new RateLimiter({ capacity: ctx.settings.messageBytesPerMinute, perSeconds: 60 });
  const spendWrite = (userId: string, bytes: number) =>
    spend(ErrorText.tooManyMessages, [writes, userId, 1], [writtenBytes, userId, bytes]);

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

  router.get('/api/directmessages/all', auth, (_req, res) => {
    const me = currentUser(res);
    sweep();
    const answer: ConversationsAnswer = {
      success: true,
      conversations: messages.conversations(me.id).map((row) => {
        const other = users.findById(row.peer_id);
        const expired = row.expired_content_deleted_at !== null;
        const plainText = row.is_e2ee === 1 || row.is_single_use === 1 || expired ? '' : row.content;
        return {
          userId: row.peer_id,
          userName: other?.name ?? '',
          userAvatar: other?.profile_image ?? other?.picture ?? null,
          lastMessage: plainText,
          lastMessageType: row.message_type as MessageType,
          lastMessageTime: row.created_at,
          lastMessageSender: row.sender_id,
          lastMessageIsE2EE: row.is_e2ee === 1,
          lastMessageEncryptedPayloads: parseJson<EncryptedPayload[]>(row.encrypted_payloads, []),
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

  router.get('/api/directmessages/conversation/:peerId', auth, (req, res) => {
    const me = currentUser(res);
    const other = peer(me, pathId(req.params.peerId, 'peerId'));
    const limit = queryInteger(req.query, 'limit', 1, HISTORY_MAX, HISTORY_DEFAULT);
    let beforeSeq: number | null = null;
    if ((req.query as Record<string, unknown>).before !== undefined) {
      const before = ownConversationMessage(me, queryId(req.query, 'before'));
      if (otherSide(before, me.id) !== other.id) throw new HttpError(404, ErrorText.messageNotFound);
      beforeSeq = before.seq;
    }
    sweep();
    const rows = messages.page(me.id, other.id, limit, beforeSeq, ctx.settings.historyPageBytes);
    const answer: ConversationAnswer = {
      success: true,
      messages: presentAll(ctx, rows, me.id),
      hasMore: rows.length > 0 && messages.hasOlder(me.id, other.id, rows[0].seq),
    };
    res.json(answer);
  });

  router.post('/api/directmessages/send', auth, messageJsonBody, refuseForgedSender, (req, res) => {
    const fields = objectBody(req.body);
    const me = currentUser(res);
    const receiver = peer(me, id(fields, 'receiverId'));
    if (relationships.blockedEitherWay(me.id, receiver.id)) throw new HttpError(403, ErrorText.contactBlocked);
    // Files travel as stored uploads in a later version; until then nothing is accepted and silently dropped.
    const attachments = fields.attachments;
    if (fields.fileData !== undefined || fields.encryptedFileData !== undefined) {
      throw new HttpError(400, ErrorText.fileUploadsUnsupported);
    }
    if (attachments !== undefined && attachments !== null && !(Array.isArray(attachments) && attachments.length === 0)) {
      throw new HttpError(400, ErrorText.fileUploadsUnsupported);
    }
    const messageType =
      fields.messageType === undefined || fields.messageType === null ? 'text' : oneOf(fields, 'messageType', MESSAGE_TYPES);
    const { content, isE2EE, payloads } = body(fields, messageType);

    const fileUrl = optionalText(fields, 'fileUrl', { max: 500 });
    if (fileUrl !== null && (!STORED_UPLOAD.test(fileUrl) || fileUrl.split('/').includes('..'))) {
      throw new HttpError(400, ErrorText.invalidFileName);
    }
    // The receiver may see the file once the message carries it, so only a file the sender may see can go in.
    if (fileUrl !== null && !ctx.uploads.canView(me.id, fileUrl)) throw new HttpError(404, ErrorText.fileNotFound);
    const magnetUri = optionalText(fields, 'magnetURI', { max: 8192 });
    if (magnetUri !== null && !magnetUri.startsWith('magnet:?')) throw new HttpError(400, FieldError.invalidFormat('magnetURI'));
    if (messageType !== 'text' && fileUrl === null && magnetUri === null) {
      throw new HttpError(400, ErrorText.fileReferenceRequired);
    }

    let replyToId: string | null = null;
    if (fields.replyTo !== undefined && fields.replyTo !== null) {
      const quoted = messages.findById(id(fields, 'replyTo'));
      const inConversation =
        quoted !== undefined &&
        ((quoted.sender_id === me.id && quoted.receiver_id === receiver.id) ||
          (quoted.sender_id === receiver.id && quoted.receiver_id === me.id));
      if (!inConversation || messages.isHiddenFor(quoted.id, me.id)) throw new HttpError(400, ErrorText.replyNotFound);
      replyToId = quoted.id;
    }
    const forward = forwardedFrom(ctx, me.id, fields);
    const clientId = clientMessageId(fields);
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
    spendWrite(me.id, Buffer.byteLength(content) + Buffer.byteLength(encrypted));

    const message: NewMessage = {
      senderId: me.id,
      receiverId: receiver.id,
      content,
      messageType,
      isE2EE,
      encryptedPayloads: encrypted,
      replyToId,
      forwardedFrom: forward ? JSON.stringify(forward) : null,
      isSingleUse: optionalBoolean(fields, 'isSingleUse') ?? false,
      expiresAt: expiresAt(fields),
      fileUrl,
      fileName: optionalText(fields, 'fileName', { max: 255 }),
      fileSize: fileSize(fields),
      mimeType: optionalText(fields, 'mimeType', { max: 255 }),
      magnetUri,
      clientMessageId: clientId,
    };
    sweep();
    let row = messages.create(message);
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
    const other = peer(me, id(objectBody(req.body), 'userId'));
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
    const fields = objectBody(req.body);
    const me = currentUser(res);
    const row = ownConversationMessage(me, id(fields, 'messageId'));
    const emoji = text(fields, 'emoji', { max: 16 });
    if (relationships.blockedEitherWay(me.id, otherSide(row, me.id))) throw new HttpError(403, ErrorText.contactBlocked);
    const active = messages.toggleReaction(row.id, me.id, emoji);
    const answer: ToggleAnswer = { success: true, active, message: present(ctx, row, me.id) };
    res.json(answer);
  });

  router.post('/api/directmessages/pin', auth, messageJsonBody, refuseForgedSender, (req, res) => {
    const me = currentUser(res);
    const row = ownConversationMessage(me, id(objectBody(req.body), 'messageId'));
    const active = messages.togglePin(row.id, me.id);
    const answer: ToggleAnswer = { success: true, active, message: present(ctx, row, me.id) };
    res.json(answer);
  });

  router.patch('/api/messages/:id', auth, messageJsonBody, refuseForgedSender, (req, res) => {
    const fields = objectBody(req.body);
    const me = currentUser(res);
    const row = ownConversationMessage(me, pathId(req.params.id, 'id'));
    if (row.sender_id !== me.id) throw new HttpError(403, ErrorText.notOwnMessage);
    sweep();
    const current = messages.findById(row.id)!;
    if (current.message_type !== 'text' || current.is_single_use === 1 || current.expired_content_deleted_at !== null) {
      throw new HttpError(409, ErrorText.messageNotEditable);
    }
    if (relationships.blockedEitherWay(me.id, current.receiver_id)) throw new HttpError(403, ErrorText.contactBlocked);
    const { content, isE2EE, payloads } = body(fields, 'text');
    const encrypted = JSON.stringify(payloads);
    spendWrite(me.id, Buffer.byteLength(content) + Buffer.byteLength(encrypted));
    const edited = messages.edit(row.id, content, isE2EE, encrypted);
    const answer: MessageAnswer = { success: true, message: present(ctx, edited, me.id) };
    res.json(answer);
  });

  router.delete('/api/directmessages/delete', auth, (req, res) => {
    const me = currentUser(res);
    const row = ownConversationMessage(me, queryId(req.query, 'messageId'));
    const type = queryText(req.query, 'type', 20);
    if (type !== 'me' && type !== 'everyone') throw new HttpError(400, FieldError.oneOf('type', ['me', 'everyone']));
    if (type === 'everyone') {
      if (row.sender_id !== me.id) throw new HttpError(403, ErrorText.notOwnMessage);
      messages.delete(row.id);
    } else {
      messages.hide(row.id, me.id);
    }
    res.json({ success: true });
  });

  return router;
}

/** Realtime side of direct messages: delivery on connect, "send-message", typing and recording signals. */
export function directMessageSocket(socket: AppSocket, ctx: ServiceContext): void {
  const { directMessages: messages, relationships } = ctx.repositories;
  const on = socket as unknown as { on(event: string, listener: (payload: unknown) => void): void };
  const fieldsOf = (payload: unknown): Record<string, unknown> | null =>
    typeof payload === 'object' && payload !== null && !Array.isArray(payload) ? (payload as Record<string, unknown>) : null;

  // The sender's other connections learn of the message; the receiver already got it when it was stored.
  on.on('send-message', (payload) => {
    const me = socket.data.userId;
    const fields = fieldsOf(payload);
    const message = fieldsOf(fields?.message);
    if (!me || !fields || !message) return;
    const messageId = message._id ?? message.id;
    if (!isId(messageId)) return;
    const row = messages.findById(messageId);
    if (!row || row.sender_id !== me) return;
    if (fields.receiverId !== undefined && fields.receiverId !== row.receiver_id) return;
    socket.to(userRoom(me)).emit('messageSent', present(ctx, row, me));
  });

  /** A signal from the connection's user to another: the sender is never taken from the payload. */
  const signal = (inbound: string, outbound: string[], flag: 'isTyping' | 'isRecording') => {
    on.on(inbound, (payload) => {
      const me = socket.data.userId;
      const fields = fieldsOf(payload);
      if (!me || !fields) return;
      const receiverId = fields.receiverId;
      if (!isId(receiverId) || receiverId === me || relationships.blockedEitherWay(me, receiverId)) return;
      const relayed = { userId: me, receiverId, [flag]: fields[flag] === true, from: me };
      for (const event of outbound) ctx.realtime.emitToUser(receiverId, event, relayed);
    });
  };
  signal('userTyping', ['userTyping', 'user-typing'], 'isTyping');
  signal('userRecording', ['userRecording'], 'isRecording');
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

function present(ctx: ServiceContext, row: MessageRow, viewerId: string, fresh = false): DirectMessageAnswer {
  return presentAll(ctx, [row], viewerId, fresh)[0];
}

/** Messages as the viewer sees them: read marks reach the sender only when the reader shared them. */
function presentAll(ctx: ServiceContext, rows: MessageRow[], viewerId: string, fresh = false): DirectMessageAnswer[] {
  const { directMessages: messages, users } = ctx.repositories;
  const ids = rows.map((r) => r.id);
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
      attachments: [],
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
