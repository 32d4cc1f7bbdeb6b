/**
 * Notification preferences chosen on the settings page, one local-storage key per kind of
 * notification. A missing or unknown value means "all".
 */

export type NotificationLevel = 'all' | 'mentions' | 'none';
export type NotificationKind = 'dm' | 'group_text' | 'group_voice' | 'group_general';

export interface NotificationOption {
  value: NotificationLevel;
  label: string;
  description: string;
  icon: string;
}

export interface NotificationGroup {
  kind: NotificationKind;
  key: string;
  title: string;
  options: NotificationOption[];
}

const SILENT: NotificationOption = {
  value: 'none',
  label: 'Sessiz',
  description: 'Bildirim alma',
  icon: '🔕',
};

export const NOTIFICATION_GROUPS: readonly NotificationGroup[] = [
  {
    kind: 'dm',
    key: 'notif_dm',
    title: 'Direkt Mesajlar',
    options: [
      {
        value: 'all',
        label: 'Tüm Mesajlar',
        description: 'Yeni DM aldığında bildirim gönder',
        icon: '🔔',
      },
      { value: 'none', label: 'Sessiz', description: 'DM bildirimi gönderme', icon: '🔕' },
    ],
  },
  {
    kind: 'group_text',
    key: 'notif_group_text',
    title: 'Grup Metin Kanalları',
    options: [
      { value: 'all', label: 'Tüm Mesajlar', description: 'Her mesajda bildirim al', icon: '🔔' },
      {
        value: 'mentions',
        label: 'Sadece Bahsetmeler',
        description: '@mention bildirim al',
        icon: '💬',
      },
      SILENT,
    ],
  },
  {
    kind: 'group_voice',
    key: 'notif_group_voice',
    title: 'Sesli Kanallar',
    options: [
      {
        value: 'all',
        label: 'Tüm Aktivite',
        description: 'Biri katıldığında bildirim al',
        icon: '🔔',
      },
      SILENT,
    ],
  },
  {
    kind: 'group_general',
    key: 'notif_group_general',
    title: 'Grup Bildirimleri',
    options: [
      {
        value: 'all',
        label: 'Tüm Etkinlikler',
        description: 'Üye katılma, post, story vb.',
        icon: '🔔',
      },
      {
        value: 'mentions',
        label: 'Sadece Önemli',
        description: 'Davet, ban, bahsetme',
        icon: '💬',
      },
      SILENT,
    ],
  },
];

function groupOf(kind: NotificationKind): NotificationGroup {
  return NOTIFICATION_GROUPS.find((g) => g.kind === kind) ?? NOTIFICATION_GROUPS[0];
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The stored level, "all" when nothing (or a value this kind does not offer) is stored. */
export function readNotificationLevel(kind: NotificationKind): NotificationLevel {
  const group = groupOf(kind);
  let stored: string | null = null;
  try {
    stored = storage()?.getItem(group.key) ?? null;
  } catch {
    stored = null;
  }
  return group.options.find((o) => o.value === stored)?.value ?? 'all';
}

export function writeNotificationLevel(kind: NotificationKind, level: NotificationLevel): void {
  const group = groupOf(kind);
  if (!group.options.some((o) => o.value === level)) return;
  try {
    storage()?.setItem(group.key, level);
  } catch (error) {
    console.warn('[notifications] could not store the preference', error);
  }
}

/** Whether a notification of this kind may be shown; "mentions" lets only mentions through. */
export function notificationAllowed(kind: NotificationKind, mentioned = false): boolean {
  const level = readNotificationLevel(kind);
  if (level === 'none') return false;
  if (level === 'mentions') return mentioned;
  return true;
}
