import { useAppStore } from '../store';

/** Shows a user's profile in the main area. */
export function openUserProfileInApp(id: unknown): void {
  if (id === null || id === undefined) return;
  const trimmed = String(id).trim();
  if (trimmed) useAppStore.getState().setViewingUserId(trimmed);
}
