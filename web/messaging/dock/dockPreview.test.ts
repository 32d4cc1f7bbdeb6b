import { describe, expect, it } from 'vitest';
import type { DockGroupChat } from '../../groups';
import type { DockDmChat } from '../dm/types';
import { bubbleExpiryOf, dmBubblePreview, expireBubbles, groupBubblePreview } from './dockPreview';

const dm = (messages: Record<string, unknown>[]): DockDmChat => ({
  userId: 'u1',
  name: 'Ayla',
  messages,
});

describe('dock bubble previews', () => {
  it.each([
    ['text trimmed', [{ content: '  selam  ' }], 'selam'],
    ['long text', [{ content: 'a'.repeat(101) }], `${'a'.repeat(100)}…`],
    ['expired', [{ isExpired: true, content: 'x' }], 'Süreli mesaj'],
    [
      'view-once viewed',
      [{ isSingleUse: true, viewedAt: 'T' }],
      'Tek görünümlük mesaj görüntülendi',
    ],
    ['image', [{ messageType: 'image' }], '📷 Fotoğraf'],
    ['video', [{ messageType: 'video' }], '🎥 Video'],
    ['voice', [{ messageType: 'voice' }], '🎵 Ses'],
    ['named file', [{ messageType: 'file', fileName: 'rapor.pdf' }], '📎 rapor.pdf'],
    ['file without a name', [{ messageType: 'file' }], '📎 Dosya'],
    ['last message counts', [{ content: 'eski' }, { content: 'yeni' }], 'yeni'],
    ['nothing to show', [{ content: '' }], 'Ek veya önizlenemeyen mesaj'],
  ])('direct: %s', (_name, messages, text) => {
    expect(dmBubblePreview(dm(messages))).toEqual({ title: 'Ayla', text });
  });

  it('an empty conversation falls back to the remembered preview, else says so', () => {
    expect(dmBubblePreview(dm([]), 'önceki').text).toBe('önceki');
    expect(dmBubblePreview(dm([])).text).toBe('Henüz mesaj yok');
  });

  it.each([
    ['another sender', { sender: { name: 'Bora' }, content: 'hi' }, 'Bora', 'hi'],
    ['own message', { sender: { name: 'Ben' }, content: 'hi' }, 'Ekip · #genel', 'hi'],
    ['system', { messageType: 'system', content: '' }, 'Ekip · #genel', 'Sistem mesajı'],
    ['view-once', { isSingleUse: true, viewedAt: 'T' }, 'Ekip · #genel', 'Tek görünümlük mesaj'],
    ['voice', { messageType: 'voice' }, 'Ekip · #genel', 'Ek veya önizlenemeyen mesaj'],
  ])('group: %s', (_name, message, title, text) => {
    const chat: DockGroupChat = {
      groupId: 'g',
      channelId: 'c',
      channelName: 'genel',
      groupName: 'Ekip',
      messages: [message],
    };
    expect(groupBubblePreview(chat, 'Ben')).toEqual({ title, text });
  });
});

describe('bubbles of timed messages', () => {
  const bubble = (lastMessageId: string, expiresAt?: number) => ({
    previewText: 'gizli',
    lastMessageId,
    ...(expiresAt !== undefined ? { expiresAt } : {}),
  });

  it('follows the last message: its expiry from the list, then "Süreli mesaj" when due or erased', () => {
    expect(bubbleExpiryOf([{ id: 'a', expiresAt: new Date(5000).toISOString() }])).toEqual({
      lastMessageId: 'a',
      expiresAt: 5000,
    });
    expect(bubbleExpiryOf([{ id: 'a', expiresAt: 'x', isExpired: true }])).toEqual({
      lastMessageId: 'a',
    });
    const bubbles = [bubble('a', 5000), bubble('b')];
    expect(expireBubbles(bubbles, 4999)).toBe(bubbles);
    expect(expireBubbles(bubbles, 5000).map((b) => b.previewText)).toEqual([
      'Süreli mesaj',
      'gizli',
    ]);
    expect(expireBubbles(bubbles, 0, 'b').map((b) => b.previewText)).toEqual([
      'gizli',
      'Süreli mesaj',
    ]);
  });
});
