/** Profile completion: the completeness rule, the picture checks and the save sequence. */
import { api, serviceErrorText } from '../api';
import { useAppStore } from '../store';
import type { UserRecord } from '../types';
import { record } from '../wire';

export const PICTURE_TYPES = 'image/jpeg,image/png,image/webp,image/gif';
export const MAX_PICTURE_BYTES = 5 * 1024 * 1024;
export const MIN_NAME_LENGTH = 2;

export const ProfileText = {
  notAnImage: 'Yalnızca resim dosyası seçin',
  tooLarge: 'En fazla 5 MB',
  nameTooShort: 'Kullanıcı adı en az 2 karakter olmalı',
  invalidFile: 'Geçersiz dosya',
  unreadableFile: 'Dosya okunamadı',
  uploadFailed: 'Fotoğraf yüklenemedi',
  saveFailed: 'Profil kaydedilemedi',
} as const;

/** No user, `isProfileComplete` not true, or a blank name. */
export function isProfileIncomplete(user: UserRecord | null | undefined): boolean {
  if (!user) return true;
  if (user.isProfileComplete !== true) return true;
  return typeof user.name !== 'string' || user.name.trim() === '';
}

/** Why a chosen file cannot be the picture, or null when it can. */
export function pictureFileProblem(file: Pick<File, 'type' | 'size'>): string | null {
  if (!file.type.startsWith('image/')) return ProfileText.notAnImage;
  if (file.size > MAX_PICTURE_BYTES) return ProfileText.tooLarge;
  return null;
}

/** A failure whose text is shown as it is. */
export class ProfileError extends Error {}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : '');
    reader.onerror = () => reject(new ProfileError(ProfileText.unreadableFile));
    reader.readAsDataURL(file);
  });
}

/** The base64 part of the file's data URL. */
export async function fileBase64(file: Blob): Promise<string> {
  const dataUrl = await readAsDataUrl(file);
  const comma = dataUrl.indexOf(',');
  if (comma < 0) throw new ProfileError(ProfileText.invalidFile);
  return dataUrl.slice(comma + 1);
}

/**
 * Uploads the picture (when chosen), then completes the profile with the name. Each step stores
 * its result in the user; the first failure stops the sequence and is thrown with its text.
 */
export async function saveProfile(name: string, file: File | null): Promise<void> {
  const trimmed = name.trim();
  if (trimmed.length < MIN_NAME_LENGTH) throw new ProfileError(ProfileText.nameTooShort);
  const store = useAppStore.getState;

  if (file) {
    const base64 = await fileBase64(file);
    const response = await api.post('/api/user/upload-profile-image', {
      base64,
      type: file.type || 'image/jpeg',
      fileName: file.name,
    });
    const body = record(response.data);
    if (body.success !== true) {
      const text = typeof body.error === 'string' && body.error ? body.error : undefined;
      throw new ProfileError(text ?? ProfileText.uploadFailed);
    }
    const current = store().user;
    if (current && typeof body.profileImage === 'string') {
      store().setUser({ ...current, profileImage: body.profileImage });
    }
  }

  const response = await api.post('/api/auth/complete-profile', { name: trimmed });
  const answered = record(record(response.data).user);
  const previous = store().user ?? {};
  store().setUser({
    ...previous,
    name: typeof answered.name === 'string' ? answered.name : trimmed,
    isProfileComplete: true,
    picture: 'picture' in answered ? (answered.picture as string | undefined) : previous.picture,
    profileImage:
      'profileImage' in answered
        ? (answered.profileImage as string | undefined)
        : previous.profileImage,
  });
}

/** The text shown for a failed save. */
export function profileErrorText(error: unknown): string {
  const served = serviceErrorText(error);
  if (served) return served;
  if (error instanceof ProfileError && error.message) return error.message;
  return ProfileText.saveFailed;
}
