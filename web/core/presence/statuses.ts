/** The status a user chooses for themself, with the labels of the two places it is chosen. */
import type { UserRecord, UserStatus } from '../types';

export interface StatusChoice {
  value: UserStatus;
  label: string;
}

/** The sidebar's user menu, with the colour of each dot. */
export const SIDEBAR_STATUS_CHOICES: ReadonlyArray<StatusChoice & { dotClass: string }> = [
  { value: 'online', label: 'Çevrimiçi', dotClass: 'bg-green-500' },
  { value: 'away', label: 'Meşgul', dotClass: 'bg-yellow-500' },
  { value: 'dnd', label: 'Rahatsız Etme', dotClass: 'bg-red-500' },
  { value: 'invisible', label: 'Görünmez', dotClass: 'bg-gray-400' },
];

/** The settings page's "Durum" section. */
export const SETTINGS_STATUS_CHOICES: ReadonlyArray<StatusChoice & { icon: string }> = [
  { value: 'online', icon: '🟢', label: 'Çevrimiçi' },
  { value: 'away', icon: '🟡', label: 'Uzakta' },
  { value: 'dnd', icon: '🔴', label: 'Rahatsız Etmeyin' },
  { value: 'invisible', icon: '⚫', label: 'Görünmez' },
];

export function isUserStatus(value: unknown): value is UserStatus {
  return SIDEBAR_STATUS_CHOICES.some((choice) => choice.value === value);
}

/** The status the user panel shows: the stored user's, else the session's. */
export function shownStatus(user: UserRecord | null, userStatus: UserStatus): string {
  return typeof user?.status === 'string' && user.status ? user.status : userStatus;
}

export function sidebarStatusChoice(status: string) {
  return (
    SIDEBAR_STATUS_CHOICES.find((choice) => choice.value === status) ?? SIDEBAR_STATUS_CHOICES[0]
  );
}

/**
 * A stored status as others read it: the chosen status's own label ("Çevrimiçi"), nothing for
 * "invisible", any other text (a status of the user's own words) as it is.
 */
export function statusText(status: string): string {
  if (status === 'invisible') return '';
  return SIDEBAR_STATUS_CHOICES.find((choice) => choice.value === status)?.label ?? status;
}
