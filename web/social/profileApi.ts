/** Calls of the own profile page: name, photo and the groups tab. */
import type { ProfileImageAnswer, ProfileUpdateRequest, UserAnswer } from '@velmora/contract';
import { api } from '../core/api';
import { useAppStore } from '../core/store';
import { record, wire } from '../core/wire';
import { groupListsOf, type GroupSummary } from '../groups';

export const NAME_MIN = 2;
export const NAME_MAX = 80;

/** PUT "/api/user/profile" {name}; true when the stored user took the new name. */
export async function saveDisplayName(text: string): Promise<boolean> {
  const name = text.trim();
  if (name.length < NAME_MIN) return false;
  try {
    const { data } = await api.put('/api/user/profile', { name } satisfies ProfileUpdateRequest);
    const answer = wire<UserAnswer>(data);
    if (!answer.success || typeof answer.user !== 'object' || answer.user === null) return false;
    const user = record(answer.user);
    const state = useAppStore.getState();
    if (!state.user) return false;
    state.setUser({ ...state.user, name: typeof user.name === 'string' ? user.name : name });
    return true;
  } catch {
    return false;
  }
}

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ''));
    reader.onerror = () => reject(reader.error ?? new Error('file read failed'));
    reader.readAsDataURL(file);
  });
}

/** POST "/api/user/upload-profile-image" with the file as Base64; the stored user gets the path. */
export async function uploadProfilePhoto(file: File): Promise<void> {
  try {
    const dataUrl = await readAsDataUrl(file);
    const base64 = dataUrl.slice(dataUrl.indexOf(',') + 1);
    const { data } = await api.post('/api/user/upload-profile-image', {
      base64,
      type: file.type,
      fileName: file.name,
    });
    const image = wire<ProfileImageAnswer>(data).profileImage;
    const state = useAppStore.getState();
    if (typeof image === 'string' && image && state.user) {
      state.setUser({ ...state.user, profileImage: image });
    }
  } catch (error) {
    console.error('Profile photo upload error:', error);
  }
}

/** GET "/api/groups": the user's groups; null on failure. */
export async function loadMyGroups(): Promise<GroupSummary[] | null> {
  try {
    const { data } = await api.get('/api/groups');
    return groupListsOf(data).mine;
  } catch {
    return null;
  }
}

/** DELETE "/api/groups/<id>" or POST "/api/groups/<id>/leave"; true on `success`. */
export async function endGroupMembership(kind: 'delete' | 'leave', groupId: string) {
  const path = `/api/groups/${encodeURIComponent(groupId)}`;
  try {
    const { data } =
      kind === 'delete' ? await api.delete(path) : await api.post(`${path}/leave`, {});
    return Boolean(record(data).success);
  } catch {
    return false;
  }
}
