/**
 * The service calls of friends, profiles, search and groups-of-the-profile. Every id or text that
 * goes into a path or query is URL-encoded here, so a caller may pass what it received.
 */
import {
  RELATIONSHIP_STATUSES,
  type FriendAction,
  type FriendActionAnswer,
  type FriendActionRequest,
  type ProfileAnswer,
  type ProfileAnswerEntry,
  type RelationshipStatus,
} from '@velmora/contract';
import { api, serviceErrorText } from '../core/api';
import { useAppStore } from '../core/store';
import { record, userIdOf, wire } from '../core/wire';
import { useSocialStore } from './store';

export type { FriendAction };
export type Relationship = RelationshipStatus;

/** An absent or unknown value counts as "none" for the actions offered. */
export function relationshipOf(value: unknown): Relationship {
  const known: readonly unknown[] = RELATIONSHIP_STATUSES;
  return known.includes(value) ? (value as Relationship) : 'none';
}

export interface ActionResult {
  ok: boolean;
  message?: string;
}

/** POST "/api/friends/<action>" with {userId}; ok for any answer below 300. */
export async function friendAction(action: FriendAction, userId: string): Promise<ActionResult> {
  try {
    const body: FriendActionRequest = { userId };
    const response = await api.post(`/api/friends/${action}`, body);
    const { message } = wire<FriendActionAnswer>(response.data);
    return { ok: true, message: typeof message === 'string' ? message : undefined };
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
  const social = useSocialStore.getState();
  social.setFriends(social.friends.filter((f) => String(f.id) !== userId));
  const { selectedFriend, setSelectedFriend } = useAppStore.getState();
  if (selectedFriend && String(selectedFriend.id) === userId) setSelectedFriend(null);
}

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

function profileOf(value: unknown, fallbackId: string): UserProfile {
  const raw = wire<ProfileAnswerEntry>(value);
  const text = (member: unknown) => (typeof member === 'string' && member ? member : undefined);
  const profile: UserProfile = {
    id: userIdOf(raw) || fallbackId,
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
    const data = wire<ProfileAnswer>(response.data);
    if (data.success && Object.keys(record(data.profile)).length > 0) {
      return { profile: profileOf(data.profile, userId) };
    }
    return { error: 'Profil yüklenemedi' };
  } catch (error) {
    const failure = error instanceof Error ? error.message : '';
    return { error: serviceErrorText(error) ?? (failure || 'Hata') };
  }
}
