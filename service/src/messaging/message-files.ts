// The files a direct message carries: a voice clip (`fileData`) or a selection of attachments,
// each plain (`fileData`) or sealed for the participants' devices (`encryptedFileData`). The bytes
// go to the upload store, never into the database; the message keeps their stored paths.
import path from 'node:path';
import { z } from 'zod';
import {
  ATTACHMENT_KINDS,
  MAX_MESSAGE_FILE_BYTES,
  type AttachmentKind,
  type AttachmentRequest,
  type EncryptedPayload,
  type MessageType,
} from '@velmora/contract';
import type { ServiceContext } from '../context';
import { ReceivedFile } from '../http/bodies';
import { ErrorText, FieldError, HttpError } from '../http/errors';
import { displayNameField, oneOfField, optionalBooleanField, parse, schemaMessage } from '../http/schemas';
import { contentTypeOf, decodeBase64 } from '../media/upload-store';
import type { NewMessageFile } from '../repositories/direct-messages';

/** Uploads of direct messages: seen by their sender and, through the messages carrying them, the receiver. */
export const MESSAGE_FILE_KIND = 'message-file';
const MESSAGE_FILE_FOLDER = 'messages';

/** Files of one message; the size rule bounds the bytes, this the work per send. */
export const MAX_ATTACHMENTS = 20;

/** Sealing adds a header and a tag to the file; the plain size is what the limit counts. */
const SEALING_ALLOWANCE = 64 * 1024;

/** The JSON body of a send with files: every file's Base64 at the full limit, plus the text and copies. */
export const FILE_SEND_BODY_BYTES = Math.ceil(MAX_MESSAGE_FILE_BYTES / 3) * 4 + 4 * 1024 * 1024;

/** What of a send stays in memory: its text, copies and small files; longer strings go to disk. */
export const SEND_RESIDUAL_BYTES = 8 * 1024 * 1024;

/** The incoming files of a send are decoded to disk while they arrive (`spillingJsonBody`). */
export const sendBodyOptions = (dir: string) => ({
  dir,
  maxBodyBytes: FILE_SEND_BODY_BYTES,
  maxResidualBytes: SEND_RESIDUAL_BYTES,
  // Longer than any text or copy a send may hold (copies: at most 200,000 characters).
  spillAbove: 256 * 1024,
  maxSpills: MAX_ATTACHMENTS,
  maxSpillBytes: MAX_MESSAGE_FILE_BYTES + SEALING_ALLOWANCE,
  tooLarge: ErrorText.messageFileTooLarge,
});

const fileSizeRange = schemaMessage(FieldError.range('fileSize', 0, MAX_MESSAGE_FILE_BYTES));

/** Base64 text, or a long one the body reader already decoded to disk. */
const fileDataField = (name: string) =>
  z.custom<string | ReceivedFile>((value) => typeof value === 'string' || value instanceof ReceivedFile, {
    error: schemaMessage(FieldError.type(name, 'string')),
  });

/** Checked after the message's own copies, which share their member rules. */
const attachmentSchema = (copies: z.ZodType<EncryptedPayload[]>) =>
  z.object(
    {
      fileName: displayNameField('fileName', { max: 255 }),
      // The limit holds for each file and for the selection: a larger size is refused as too large below.
      fileSize: z.number({ error: fileSizeRange }).refine(Number.isSafeInteger, fileSizeRange).min(0, fileSizeRange),
      mimeType: z
        .string()
        .max(255)
        .nullish()
        .transform((type) => type?.trim() || 'application/octet-stream'),
      messageType: oneOfField('messageType', ATTACHMENT_KINDS),
      fileData: fileDataField('fileData').optional(),
      encryptedFileData: fileDataField('encryptedFileData').optional(),
      isE2EE: optionalBooleanField('isE2EE').transform((flag) => flag ?? false),
      encryptedPayloads: copies,
    },
    { error: schemaMessage(FieldError.type('attachments', 'object')) },
  );

/** A checked file of a send, decoded and ready to store. */
export interface IncomingFile {
  fileName: string;
  fileSize: number;
  mimeType: string;
  messageType: AttachmentKind | MessageType;
  isE2EE: boolean;
  encryptedPayloads: EncryptedPayload[];
  bytes: Buffer | ReceivedFile;
  /** The stored length. */
  byteLength: number;
}

/** Decoded length of Base64 text, known before decoding so that an oversized file is never decoded. */
function decodedLength(base64: string | ReceivedFile): number {
  if (base64 instanceof ReceivedFile) return base64.size;
  const compact = base64.replace(/\s+/g, '');
  const padding = compact.endsWith('==') ? 2 : compact.endsWith('=') ? 1 : 0;
  return Math.floor((compact.length * 3) / 4) - padding;
}

function tooLarge(bytes: number): boolean {
  return bytes > MAX_MESSAGE_FILE_BYTES;
}

/**
 * The files of a send, checked against the limits: each file and the whole selection at most
 * `MAX_MESSAGE_FILE_BYTES` (413 beyond). A plain file's size is its decoded length, whatever the
 * sender claimed; a sealed file counts its claimed plain size and may exceed it only by the sealing.
 */
export function incomingFiles(
  fields: Record<string, unknown>,
  copies: z.ZodType<EncryptedPayload[]>,
  given: { messageType: MessageType; fileName: string | null; mimeType: string | null },
): IncomingFile[] {
  const voice = fields.fileData;
  const attachments = fields.attachments;
  const listed = Array.isArray(attachments) && attachments.length > 0;
  if (fields.encryptedFileData !== undefined) throw new HttpError(400, ErrorText.sealedFileOutsideAttachments);
  if (voice !== undefined && voice !== null && listed) throw new HttpError(400, ErrorText.fileDataAndAttachments);
  if (attachments !== undefined && attachments !== null && !Array.isArray(attachments)) {
    throw new HttpError(400, FieldError.type('attachments', 'list'));
  }

  if (voice !== undefined && voice !== null) {
    if (typeof voice !== 'string' && !(voice instanceof ReceivedFile)) throw new HttpError(400, FieldError.type('fileData', 'string'));
    if (given.messageType === 'text' || given.messageType === 'file-torrent') {
      throw new HttpError(400, ErrorText.fileDataNeedsFileType);
    }
    if (tooLarge(decodedLength(voice))) throw new HttpError(413, ErrorText.messageFileTooLarge);
    const bytes = voice instanceof ReceivedFile ? voice : decodeBase64(voice);
    const byteLength = bytes instanceof ReceivedFile ? bytes.size : bytes.length;
    return [
      {
        fileName: given.fileName ?? (given.messageType === 'voice' ? 'voice.webm' : 'file'),
        fileSize: byteLength,
        byteLength,
        mimeType: given.mimeType ?? (given.messageType === 'voice' ? 'audio/webm' : 'application/octet-stream'),
        messageType: given.messageType,
        isE2EE: false,
        encryptedPayloads: [],
        bytes,
      },
    ];
  }
  if (!listed) return [];
  if (attachments.length > MAX_ATTACHMENTS) throw new HttpError(400, FieldError.tooMany('attachments', MAX_ATTACHMENTS));

  const schema = attachmentSchema(copies);
  const checked = (attachments as unknown[]).map((entry) => {
    const size = (entry as Partial<AttachmentRequest> | null)?.fileSize;
    if (typeof size === 'number' && tooLarge(size)) throw new HttpError(413, ErrorText.messageFileTooLarge);
    return parse(schema, entry);
  });
  let total = 0;
  for (const entry of checked) {
    const sealed = entry.isE2EE;
    const data = sealed ? entry.encryptedFileData : entry.fileData;
    if (data === undefined || (sealed ? entry.fileData : entry.encryptedFileData) !== undefined) {
      throw new HttpError(400, sealed ? ErrorText.sealedFileNeedsData : ErrorText.plainFileNeedsData);
    }
    if (sealed && entry.encryptedPayloads.length === 0) throw new HttpError(400, ErrorText.encryptedWithoutCopies);
    if (!sealed && entry.encryptedPayloads.length > 0) throw new HttpError(400, ErrorText.plainWithCopies);
    const length = decodedLength(data);
    const counted = sealed ? entry.fileSize : length;
    if (tooLarge(counted) || (sealed && length > entry.fileSize + SEALING_ALLOWANCE)) {
      throw new HttpError(413, ErrorText.messageFileTooLarge);
    }
    total += counted;
    if (tooLarge(total)) throw new HttpError(413, ErrorText.messageFileTooLarge);
  }
  return checked.map((entry) => {
    const data = (entry.isE2EE ? entry.encryptedFileData : entry.fileData)!;
    // An empty file is a file too; only a non-empty text must be Base64.
    const bytes = data instanceof ReceivedFile ? data : data.trim() === '' ? Buffer.alloc(0) : decodeBase64(data);
    const byteLength = bytes instanceof ReceivedFile ? bytes.size : bytes.length;
    return {
      fileName: entry.fileName,
      fileSize: entry.isE2EE ? entry.fileSize : byteLength,
      byteLength,
      mimeType: entry.mimeType,
      messageType: entry.messageType,
      isE2EE: entry.isE2EE,
      encryptedPayloads: entry.encryptedPayloads,
      bytes,
    };
  });
}

/**
 * The stored name's extension decides the type the media route serves: a known extension of the
 * file's own name when it agrees with its MIME type's family, else none (served as plain bytes).
 * Sealed files are always plain bytes.
 */
function storedExtension(file: IncomingFile): string {
  if (file.isE2EE) return '.bin';
  const extension = path.extname(file.fileName).toLowerCase();
  if (!/^\.[a-z0-9]{1,8}$/.test(extension)) return '.bin';
  const served = contentTypeOf(`x${extension}`);
  if (served === 'application/octet-stream') return '.bin';
  const family = (type: string) => type.split('/')[0];
  // "voice_1.webm" is audio/webm, served as video/webm: both are media the players take.
  const media = (type: string) => ['audio', 'video'].includes(family(type));
  const agrees =
    family(served) === family(file.mimeType) || (media(served) && media(file.mimeType)) || served.startsWith(file.mimeType);
  return agrees ? extension : '.bin';
}

/** Writes the files under uploads/messages/ for the sender; on any failure nothing stays behind. */
export async function storeFiles(ctx: ServiceContext, senderId: string, receiverId: string, files: IncomingFile[]): Promise<NewMessageFile[]> {
  const stored: NewMessageFile[] = [];
  try {
    for (const file of files) {
      const fileUrl = await ctx.uploads.save({
        ownerId: senderId,
        kind: MESSAGE_FILE_KIND,
        scope: receiverId,
        folder: MESSAGE_FILE_FOLDER,
        extension: storedExtension(file),
        bytes: file.bytes,
      });
      stored.push({
        fileUrl,
        fileName: file.fileName,
        fileSize: file.fileSize,
        mimeType: file.mimeType,
        messageType: file.messageType,
        isE2EE: file.isE2EE,
        encryptedPayloads: JSON.stringify(file.encryptedPayloads),
      });
    }
  } catch (error) {
    await removeFiles(ctx, stored.map((file) => file.fileUrl));
    throw error;
  }
  return stored;
}

/** Deletes stored message files that no message names any more (a forward may still carry one). */
export async function removeFiles(ctx: ServiceContext, fileUrls: string[]): Promise<void> {
  for (const fileUrl of new Set(fileUrls)) {
    if (ctx.repositories.directMessages.isFileReferenced(fileUrl)) continue;
    const record = ctx.repositories.uploads.find(fileUrl);
    // Only this feature's own uploads: a forwarded post picture belongs to its post.
    if (record?.kind === MESSAGE_FILE_KIND) await ctx.uploads.remove(fileUrl);
  }
}
