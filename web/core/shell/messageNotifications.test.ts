import { beforeEach, describe, expect, it, vi } from 'vitest';

const shown = vi.hoisted(() => ({
  toasts: [] as Array<{ title: string; text: string; duration?: number }>,
  native: [] as unknown[],
  sounds: 0,
}));

vi.mock('./toasts', () => ({
  showTitledToast: (title: string, text: string, options: { duration?: number }) => {
    shown.toasts.push({ title, text, duration: options.duration });
    return 'id';
  },
}));
vi.mock('./notify', () => ({
  showNativeNotification: async (request: unknown) => {
    shown.native.push(request);
  },
}));
vi.mock('./sounds', () => ({
  playNotificationSound: () => {
    shown.sounds += 1;
  },
}));

import { maybeNotifyFriendRequest, maybeNotifyMessage } from './messageNotifications';
import {
  notificationAllowed,
  readNotificationLevel,
  writeNotificationLevel,
  type NotificationKind,
} from './notificationPrefs';

beforeEach(() => {
  localStorage.clear();
  shown.toasts = [];
  shown.native = [];
  shown.sounds = 0;
});

describe('notification preferences', () => {
  it.each<[NotificationKind, string | null, boolean, boolean]>([
    ['dm', null, false, true],
    ['dm', 'all', false, true],
    ['dm', 'none', false, false],
    ['dm', 'mentions', false, true], // not offered for direct messages: counts as "all"
    ['group_text', 'mentions', false, false],
    ['group_text', 'mentions', true, true],
    ['group_text', 'none', true, false],
    ['group_voice', 'garbage', false, true],
    ['group_general', 'mentions', true, true],
  ])('%s stored %s, mentioned %s → %s', (kind, stored, mentioned, allowed) => {
    const key = { dm: 'notif_dm', group_text: 'notif_group_text' }[kind as string];
    if (stored !== null) localStorage.setItem(key ?? `notif_${kind}`, stored);
    expect(notificationAllowed(kind, mentioned)).toBe(allowed);
  });

  it('stores a choice under its key and ignores a level the kind does not offer', () => {
    writeNotificationLevel('group_text', 'mentions');
    expect(localStorage.getItem('notif_group_text')).toBe('mentions');
    writeNotificationLevel('group_voice', 'mentions');
    expect(localStorage.getItem('notif_group_voice')).toBeNull();
    expect(readNotificationLevel('group_voice')).toBe('all');
  });
});

describe('maybeNotifyMessage', () => {
  it.each<[string, string | null, string | null, string, string]>([
    ['name and preview', 'Ece', 'selam', 'Ece', 'Ece: selam'],
    [
      'white space collapsed',
      'Ece',
      '  çok\n\n  satırlı \t mesaj ',
      'Ece',
      'Ece: çok satırlı mesaj',
    ],
    ['no preview', 'Ece', '  ', 'Ece', 'Yeni mesaj'],
    ['no name', null, 'selam', 'Velmora', 'selam'],
    ['long preview', 'Ece', 'x'.repeat(150), 'Ece', `Ece: ${'x'.repeat(95)}...`],
  ])('%s', (_name, senderName, preview, title, text) => {
    maybeNotifyMessage({ senderName, preview, tag: 'dm-1-m' });
    expect(shown.toasts).toEqual([{ title, text, duration: 4500 }]);
    expect(shown.native).toEqual([{ title, body: text, tag: 'dm-1-m', silent: true }]);
    expect(shown.sounds).toBe(1);
  });

  it('does nothing when name and preview are both empty', () => {
    maybeNotifyMessage({ senderName: ' ', preview: '', tag: 't' });
    expect(shown).toMatchObject({ toasts: [], native: [], sounds: 0 });
  });

  it('follows the preference of its kind', () => {
    localStorage.setItem('notif_dm', 'none');
    localStorage.setItem('notif_group_text', 'mentions');
    maybeNotifyMessage({ senderName: 'Ece', preview: 'a', kind: 'dm' });
    maybeNotifyMessage({ senderName: 'Grup', preview: 'b', kind: 'group_text' });
    expect(shown.toasts).toHaveLength(0);
    maybeNotifyMessage({
      senderName: 'Grup',
      preview: '@sen c',
      kind: 'group_text',
      mentioned: true,
    });
    maybeNotifyMessage({ senderName: 'Ece', preview: 'd' });
    expect(shown.toasts.map((t) => t.text)).toEqual(['Grup: @sen c', 'Ece: d']);
  });
});

describe('maybeNotifyFriendRequest', () => {
  it('names the sender, or "Birisi"', () => {
    maybeNotifyFriendRequest('Ece');
    maybeNotifyFriendRequest(undefined, 'custom');
    expect(shown.toasts).toEqual([
      { title: 'Arkadaşlık isteği', text: 'Ece size istek gönderdi', duration: 5000 },
      { title: 'Arkadaşlık isteği', text: 'Birisi size istek gönderdi', duration: 5000 },
    ]);
    expect(shown.native).toEqual([
      {
        title: 'Arkadaşlık isteği',
        body: 'Ece size arkadaşlık isteği gönderdi',
        tag: 'velmora-friend-req-Ece',
        silent: true,
      },
      {
        title: 'Arkadaşlık isteği',
        body: 'Birisi size arkadaşlık isteği gönderdi',
        tag: 'custom-Birisi',
        silent: true,
      },
    ]);
  });
});
