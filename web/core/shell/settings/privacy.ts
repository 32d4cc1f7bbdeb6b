/**
 * Privacy settings: loaded when the settings page is shown, changed optimistically and put back
 * when the service refuses the change.
 */
import type { PrivacyAnswer } from '@velmora/contract';
import { api } from '../../api';
import { wire } from '../../wire';
import { useAppStore } from '../../store';
import type { PrivacySettings, Visibility } from '../../types';

export const VISIBILITY_CHOICES: ReadonlyArray<{ value: Visibility; label: string }> = [
  { value: 'everyone', label: 'Herkes' },
  { value: 'friends', label: 'Arkadaşlar' },
  { value: 'friendsAndGroups', label: 'Arkadaşlar + Gruplar' },
  { value: 'nobody', label: 'Hiç kimse' },
];

const VISIBILITIES: readonly string[] = VISIBILITY_CHOICES.map((choice) => choice.value);

/** The settings of an answer's `privacy`, missing or unknown members taken from `base`. */
export function privacyOf(value: unknown, base: PrivacySettings): PrivacySettings | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const raw = value as Record<string, unknown>;
  const pick = (key: 'lastSeenVisibility' | 'onlineVisibility'): Visibility =>
    VISIBILITIES.includes(raw[key] as string) ? (raw[key] as Visibility) : base[key];
  return {
    lastSeenVisibility: pick('lastSeenVisibility'),
    onlineVisibility: pick('onlineVisibility'),
    readReceiptsEnabled:
      typeof raw.readReceiptsEnabled === 'boolean'
        ? raw.readReceiptsEnabled
        : base.readReceiptsEnabled,
  };
}

function answerPrivacy(data: unknown): unknown {
  return wire<PrivacyAnswer>(data).privacy;
}

/** GET "/api/user/privacy" into the store; failures keep the stored settings. */
export async function loadPrivacySettings(): Promise<void> {
  try {
    const { data } = await api.get('/api/user/privacy');
    const state = useAppStore.getState();
    const privacy = privacyOf(answerPrivacy(data), state.privacySettings);
    if (privacy) state.setPrivacySettings(privacy);
  } catch {
    // The stored settings stay on screen.
  }
}

export type PrivacyChange = Partial<PrivacySettings>;

/**
 * Shows the change at once, then PATCHes only the changed member. A refused change puts the
 * member back, unless a later change has replaced it meanwhile.
 */
export async function changePrivacySetting<K extends keyof PrivacySettings>(
  key: K,
  value: PrivacySettings[K],
): Promise<boolean> {
  const before = useAppStore.getState().privacySettings;
  if (before[key] === value) return true;
  useAppStore.getState().setPrivacySettings({ ...before, [key]: value });
  try {
    const { data } = await api.patch('/api/user/privacy', { [key]: value });
    const state = useAppStore.getState();
    const privacy = privacyOf(answerPrivacy(data), state.privacySettings);
    if (privacy) state.setPrivacySettings(privacy);
    return true;
  } catch {
    const state = useAppStore.getState();
    if (state.privacySettings[key] === value) {
      state.setPrivacySettings({ ...state.privacySettings, [key]: before[key] });
    }
    return false;
  }
}
