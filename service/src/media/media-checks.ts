import type { PostMediaRequest, StoryMediaRequest } from '@velmora/contract';
import { z } from 'zod';
import { ErrorText, HttpError, type Text } from '../http/errors';
import { body, textField } from '../http/schemas';
import { decodeBase64, IMAGE_TYPES } from './upload-store';

/** A kind of file an upload route accepts: how it is stored, recognised and bounded. */
export interface AcceptedType {
  extension: string;
  /** Whether the bytes are really of this type (their leading signature). */
  matches: (bytes: Buffer) => boolean;
  maxBytes: number;
  tooLarge: Text;
  mismatch: Text;
}

const startsWith = (magic: (number | null)[]) => (bytes: Buffer) =>
  magic.length <= bytes.length && magic.every((b, i) => b === null || bytes[i] === b);

/** ISO media files (mp4, mov) name their first box at byte 4. */
const boxAt4 = (names: string[]) => (bytes: Buffer) =>
  bytes.length >= 8 && names.includes(bytes.subarray(4, 8).toString('latin1'));

export const IMAGE_BYTES = 5 * 1024 * 1024;
export const VIDEO_BYTES = 15 * 1024 * 1024;

export const ACCEPTED_IMAGES = new Map<string, AcceptedType>(
  [...IMAGE_TYPES].map(([type, image]) => [
    type,
    {
      extension: image.extension,
      matches: startsWith(image.magic),
      maxBytes: IMAGE_BYTES,
      tooLarge: ErrorText.imageTooLarge,
      mismatch: ErrorText.imageMismatch,
    },
  ]),
);

const video = (extension: string, matches: (bytes: Buffer) => boolean): AcceptedType => ({
  extension,
  matches,
  maxBytes: VIDEO_BYTES,
  tooLarge: ErrorText.videoTooLarge,
  mismatch: ErrorText.mediaMismatch,
});

export const ACCEPTED_VIDEOS = new Map<string, AcceptedType>([
  ['video/mp4', video('.mp4', boxAt4(['ftyp']))],
  ['video/webm', video('.webm', startsWith([0x1a, 0x45, 0xdf, 0xa3]))],
  ['video/quicktime', video('.mov', boxAt4(['ftyp', 'moov', 'mdat', 'wide', 'free', 'skip', 'pnot']))],
]);

/**
 * The decoded bytes of an upload and the extension it is stored with. The client's file name is
 * never used; the type must be accepted, the data strict Base64 within the type's size, and the
 * bytes must start the way files of the type do.
 */
export function checkedUpload(
  upload: { type: string; base64: string },
  accepted: ReadonlyMap<string, AcceptedType>,
  unsupported: Text,
): { bytes: Buffer; extension: string } {
  const type = accepted.get(upload.type.trim().toLowerCase());
  if (!type) throw new HttpError(415, unsupported);
  // Text far beyond the limit is refused before it is decoded.
  if (upload.base64.length > Math.ceil(type.maxBytes / 3) * 4 + 1024) throw new HttpError(413, type.tooLarge);
  const bytes = decodeBase64(upload.base64);
  if (bytes.length > type.maxBytes) throw new HttpError(413, type.tooLarge);
  if (!type.matches(bytes)) throw new HttpError(400, type.mismatch);
  return { bytes, extension: type.extension };
}

/** The body of the post and story media uploads; its size is bounded by the route's parser. */
export const uploadRequestBody = body({
  type: textField('type', { max: 100 }),
  base64: textField('base64', { max: 32 * 1024 * 1024, trim: false }),
  // The client's name is checked but never used on disk.
  fileName: textField('fileName', { max: 255 })
    .optional()
    .transform((name) => name ?? ''),
}) satisfies z.ZodType<PostMediaRequest & StoryMediaRequest>;
