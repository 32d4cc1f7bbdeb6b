/**
 * The service calls of friends, profiles, search and groups-of-the-profile. Every id or text that
 * goes into a path or query is URL-encoded here, so a caller may pass what it received.
 */
import { api, serviceErrorText } from '../core/api';
import { reloadFriendLists } from '../core/realtime';
import { useAppStore } from '../core/store';
import { userIdOf } from '../core/types';

export type FriendAction = 'add' | 'accept' | 'reject' | 'cancel' | 'remove' | 'block' | 'unblock';

export type Relationship = 'none' | 'pending-sent' | 'pending-received' | 'friend' | 'blocked';

const RELATIONSHIPS: readonly string[] = [
  'none',
  'pending-sent',
  'pending-received',
  'friend',
  'blocked',
];

/** An absent or unknown value counts as "none" for the actions offered. */
export function relationshipOf(value: unknown): Relationship {
  return typeof value === 'string' && RELATIONSHIPS.includes(value)
    ? (value as Relationship)
    : 'none';
}

export interface ActionResult {
  ok: boolean;
  message?: string;
}

/** POST "/api/friends/<action>" with {userId}; ok for any answer below 300. */
export async function friendAction(action: FriendAction, userId: string): Promise<ActionResult> {
  try {
    const response = await api.post(`/api/friends/${action}`, { userId });
    const data: unknown = response.data;
    const message =
      typeof data === 'object' && data !== null && typeof (data as Json).message === 'string'
        ? ((data as Json).message as string)
        : undefined;
    return { ok: true, message };
  } catch (error) {
    return { ok: false, message: serviceErrorText(error) };
  }
}

/** DELETE "/api/friends?userId=<id>", the own profile page's way of ending a friendship. */
export async function deleteFriend(userId: string): Promise<boolean> {
  try {
    await api.delete(`/api/friends?userId=${encodeURIComponent(userId)}`);
    return true;
  } catch {
    return false;
  }
}

/**
 * After a successful remove or block: the entry leaves `friends`, and an open conversation with
 * that user is closed.
 */
export function dropFriendLocally(userId: string): void {
  const state = useAppStore.getState();
  state.setFriends(state.friends.filter((f) => String(f.id) !== userId));
  if (state.selectedFriend && String(state.selectedFriend.id) === userId) {
    state.setSelectedFriend(null);
  }
}

export { reloadFriendLists };

type Json = Record<string, unknown>;

export interface UserProfile {
  id: string;
  name: string;
  email?: string;
  profileImage?: string;
  city?: string;
  country?: string;
  age?: number | string;
  about?: string;
  interests: string[];
  relationshipStatus?: unknown;
}

export type ProfileLoad = { profile: UserProfile } | { error: string };

function profileOf(raw: Json, fallbackId: string): UserProfile {
  const text = (value: unknown) => (typeof value === 'string' && value ? value : undefined);
  const profile: UserProfile = {
    id: userIdOf(raw as { _id?: unknown; id?: unknown }) || fallbackId,
    name: text(raw.name) ?? 'İsimsiz',
    interests: Array.isArray(raw.interests)
      ? raw.interests.filter((i): i is string => typeof i === 'string' && i !== '')
      : [],
    relationshipStatus: raw.relationshipStatus,
  };
  profile.email = text(raw.email);
  profile.profileImage = text(raw.profileImage) ?? text(raw.picture);
  profile.city = text(raw.city);
  profile.country = text(raw.country);
  profile.about = text(raw.about);
  if (typeof raw.age === 'number' || (typeof raw.age === 'string' && raw.age !== '')) {
    profile.age = raw.age;
  }
  return profile;
}

/** GET "/api/users/<id>"; the error is what the view shows. */
export async function loadUserProfile(userId: string): Promise<ProfileLoad> {
  try {
    const response = await api.get(`/api/users/${encodeURIComponent(userId)}`);
    const data = response.data as Json | null;
    if (data && data.success && typeof data.profile === 'object' && data.profile !== null) {
      return { profile: profileOf(data.profile as Json, userId) };
    }
    return { error: 'Profil yüklenemedi' };
  } catch (error) {
    const failure = error instanceof Error ? error.message : '';
    return { error: serviceErrorText(error) ?? (failure || 'Hata') };
  }
}
