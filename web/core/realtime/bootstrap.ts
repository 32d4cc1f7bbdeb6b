/**
 * The data load that follows opening the connection: the user's own profile here, and each
 * registered feature's part (friends, groups, this installation's device) in parallel.
 */
import type { UserAnswer } from '@velmora/contract';
import { api } from '../api';
import { useAppStore } from '../store';
import type { UserRecord } from '../types';
import { nonEmptyText, record, wire } from '../wire';
import { realtimeFeatures } from './features';

/**
 * The stored user updated from a profile answer: the picture members whenever the answer has
 * them (empty or null included), the name when not empty. Null when nothing changed.
 */
export function userWithProfile(user: UserRecord, body: unknown): UserRecord | null {
  const answer = wire<UserAnswer>(body);
  const profile = 'user' in answer ? record(answer.user) : record(body);
  const next: UserRecord = { ...user };
  let changed = false;
  for (const key of ['profileImage', 'picture'] as const) {
    if (!(key in profile)) continue;
    const value = profile[key];
    const normalized = typeof value === 'string' ? value : undefined;
    if (normalized !== user[key]) {
      next[key] = normalized;
      changed = true;
    }
  }
  const name = nonEmptyText(profile.name);
  if (name !== undefined && name !== user.name) {
    next.name = name;
    changed = true;
  }
  return changed ? next : null;
}

async function loadOwnProfile(stillWanted: () => boolean): Promise<void> {
  let body: unknown;
  try {
    body = (await api.get('/api/user/profile')).data;
  } catch {
    return;
  }
  const user = useAppStore.getState().user;
  if (!stillWanted() || !user) return;
  const updated = userWithProfile(user, body);
  if (updated) useAppStore.getState().setUser(updated);
}

/** Runs every load in parallel; `stillWanted` drops answers that arrive after a sign-out. */
export async function runBootstrap(stillWanted: () => boolean = () => true): Promise<void> {
  const parts = [
    loadOwnProfile(stillWanted),
    ...realtimeFeatures().map((feature) => feature.bootstrap?.(stillWanted)),
  ];
  const outcomes = await Promise.allSettled(parts);
  for (const outcome of outcomes) {
    if (outcome.status === 'rejected') console.error('App bootstrap fetch error:', outcome.reason);
  }
}
