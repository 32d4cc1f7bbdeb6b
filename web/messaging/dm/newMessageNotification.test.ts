/** The application-wide rule for a direct message that is not on screen. */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const notified = vi.hoisted(
  () => [] as Array<{ senderName: string; preview: string; tag: string }>,
);
vi.mock('../../core/shell/messageNotifications', async (original) => ({
  ...(await original<typeof import('../../core/shell/messageNotifications')>()),
  maybeNotifyMessage: (n: { senderName: string; preview: string; tag: string }) => notified.push(n),
}));

import { useAppStore } from '../../core/store';
import { useSocialStore } from '../../social';
import { useMessagingStore } from '../store';
import { onDirectMessage } from './notifications';

beforeEach(() => {
  vi.useFakeTimers();
  notified.length = 0;
  useAppStore.getState().login({ _id: 'me', name: 'Ben' }, 'tok');
  useSocialStore.getState().setFriends([{ id: 'ayla', name: 'Ayla', email: '' }]);
  useAppStore.getState().setActivePage('home');
  useMessagingStore.getState().setActiveDmUserId(null);
});
afterEach(() => vi.useRealTimers());

const message = (fields: Record<string, unknown> = {}) => ({
  _id: 'm1',
  senderId: 'ayla',
  receiverId: 'me',
  content: 'merhaba',
  ...fields,
});

describe('new-message notification', () => {
  it('notifies once for the same id within 2000 ms, and again after', () => {
    onDirectMessage(message());
    vi.advanceTimersByTime(1999);
    onDirectMessage(message());
    expect(notified).toHaveLength(1);
    vi.advanceTimersByTime(1);
    onDirectMessage(message());
    expect(notified).toHaveLength(2);
    expect(notified[0]).toEqual(
      expect.objectContaining({ senderName: 'Ayla', preview: 'merhaba', tag: 'dm-ayla-m1' }),
    );
  });

  it.each([
    ['own message', message({ senderId: 'me' })],
    ['message between others', message({ receiverId: 'third' })],
  ])('ignores %s', (_name, payload) => {
    onDirectMessage(payload);
    expect(notified).toHaveLength(0);
  });

  it('stays silent while that conversation is open and visible, not for another one', () => {
    useAppStore.getState().setActivePage('messages');
    useMessagingStore.getState().setActiveDmUserId('ayla');
    onDirectMessage(message());
    useMessagingStore.getState().setActiveDmUserId('bora');
    onDirectMessage(message({ _id: 'm2' }));
    expect(notified.map((n) => n.tag)).toEqual(['dm-ayla-m2']);
  });

  it.each([
    ['encrypted', { _id: 'e1', isE2EE: true, content: '' }, 'Ayla', 'Yeni mesaj'],
    ['view-once', { _id: 'e2', isSingleUse: true }, 'Ayla', 'Tek görünümlük mesaj'],
    ['stranger', { _id: 'e3', senderId: 'x' }, 'Birisi', 'merhaba'],
    ['image', { _id: 'e4', messageType: 'image', content: '' }, 'Ayla', '[image]'],
    ['empty', { _id: 'e5', content: '' }, 'Ayla', 'Yeni mesaj'],
  ])('names and previews a message: %s', (_name, fields, senderName, preview) => {
    onDirectMessage(message(fields));
    expect(notified).toEqual([expect.objectContaining({ senderName, preview })]);
  });
});
