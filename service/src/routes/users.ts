import { Router } from 'express';
import { USER_STATUSES, type ProfileImageRequest, type ProfileUpdateRequest, type StatusRequest } from '@velmora/contract';
import { z } from 'zod';
import type { ServiceContext } from '../context';
import { ErrorText, HttpError } from '../http/errors';
import { currentUser, jsonBody, mediaJsonBody, refuseForgedSender, requireUser } from '../http/middleware';
import { body, displayNameField, oneOfField, optionalTextField, parse, textField } from '../http/schemas';
import { queryText } from '../http/validate';
import { decodeBase64, IMAGE_TYPES } from '../media/upload-store';
import { toUserRecord } from '../repositories/users';
import { NAME_RULE } from './auth';
import { sendStoredFile } from './media';

export const MAX_PROFILE_IMAGE_BYTES = 5 * 1024 * 1024;

/** Profile pictures are shown to every signed-in user. */
export const PROFILE_IMAGE_KIND = 'profile';
export const profileImageAudience = () => true;

const profileBody = body({ name: displayNameField('name', NAME_RULE) }) satisfies z.ZodType<ProfileUpdateRequest>;
const statusBody = body({ status: oneOfField('status', USER_STATUSES) }) satisfies z.ZodType<StatusRequest>;
const imageBody = body({
  type: textField('type', { max: 100 }).transform((type) => type.toLowerCase()),
  // The client's file name is checked but never used.
  fileName: optionalTextField('fileName', { max: 255 }),
  base64: textField('base64', { max: 8 * 1024 * 1024 }),
}).transform(({ type, base64 }) => ({ type, base64 })) satisfies z.ZodType<ProfileImageRequest>;

export function userRoutes(ctx: ServiceContext): Router {
  const router = Router();
  const users = ctx.repositories.users;
  const auth = requireUser(ctx);

  router.get('/api/user/profile', auth, (_req, res) => {
    res.json({ success: true, user: toUserRecord(currentUser(res)) });
  });

  router.put('/api/user/profile', auth, jsonBody, refuseForgedSender, (req, res) => {
    const { name } = parse(profileBody, req.body);
    res.json({ success: true, user: toUserRecord(users.setName(currentUser(res).id, name)) });
  });

  router.put('/api/user/status', auth, jsonBody, refuseForgedSender, (req, res) => {
    const { status } = parse(statusBody, req.body);
    const before = currentUser(res);
    const user = users.setStatus(before.id, status);
    ctx.realtime.statusChanged(user.id, before.status, status);
    res.json({ success: true, status, user: toUserRecord(user) });
  });

  router.post('/api/user/upload-profile-image', auth, mediaJsonBody, refuseForgedSender, async (req, res) => {
    const { type, base64 } = parse(imageBody, req.body);
    const imageType = IMAGE_TYPES.get(type);
    if (!imageType) throw new HttpError(415, ErrorText.unsupportedImageType);
    const bytes = decodeBase64(base64);
    if (bytes.length > MAX_PROFILE_IMAGE_BYTES) throw new HttpError(413, ErrorText.imageTooLarge);
    const matches = imageType.magic.length <= bytes.length && imageType.magic.every((b, i) => b === null || bytes[i] === b);
    if (!matches) throw new HttpError(400, ErrorText.imageMismatch);
    const userId = currentUser(res).id;
    // The client's file name is never used on disk: the name is random, the extension follows the type.
    const profileImage = await ctx.uploads.save({
      ownerId: userId,
      kind: PROFILE_IMAGE_KIND,
      folder: 'profiles',
      extension: imageType.extension,
      bytes,
      namePrefix: `${userId}-`,
    });
    const { user, previous } = users.replaceProfileImage(userId, profileImage);
    // The replaced picture is nobody's any more; only our own stored files are ever removed.
    const old = previous === null ? null : ctx.uploads.visibleRecord(userId, previous);
    if (old && old.ownerId === userId && old.kind === PROFILE_IMAGE_KIND) await ctx.uploads.remove(old.path);
    res.json({ success: true, profileImage, user: toUserRecord(user) });
  });

  // A bare profile image file name, as older records hold it.
  router.get('/api/user/profile-image', auth, async (req, res) => {
    const name = queryText(req.query, 'fileName', 255);
    if (name.includes('/') || name.includes('\\')) throw new HttpError(400, ErrorText.invalidFileName);
    await sendStoredFile(ctx, res, currentUser(res).id, `uploads/profiles/${name}`);
  });

  return router;
}
