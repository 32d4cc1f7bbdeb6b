import { describe, expect, it } from 'vitest';
import { previewText } from './previewText';

describe('preview text', () => {
  it.each([
    ['nothing', null, ''],
    ['empty record', {}, ''],
    ['expired message', { isExpired: true, content: 'gizli' }, 'Süreli mesaj'],
    [
      'expired content removed',
      { expiredContentDeletedAt: '2026-01-01T00:00:00Z' },
      'Süreli mesaj',
    ],
    ['expired list entry', { lastMessageIsExpired: true, lastMessage: 'x' }, 'Süreli mesaj'],
    ['expired list content', { lastMessageExpiredContentDeletedAt: 'x' }, 'Süreli mesaj'],
    ['view-once before expiry check loses', { isExpired: true, isSingleUse: true }, 'Süreli mesaj'],
    ['view-once', { isSingleUse: true, content: 'gizli' }, 'Tek görünümlük mesaj'],
    ['view-once viewed', { isSingleUse: true, viewedAt: 'x' }, 'Tek görünümlük mesaj görüntülendi'],
    [
      'view-once entry viewed',
      { lastMessageIsSingleUse: true, lastMessageViewedAt: 'x' },
      'Tek görünümlük mesaj görüntülendi',
    ],
    ['plain text trimmed', { content: '  merhaba  ' }, 'merhaba'],
    ['message alias', { content: '  ', message: 'selam' }, 'selam'],
    ['list entry text', { lastMessage: 'son mesaj' }, 'son mesaj'],
    ['encrypted placeholder', { content: 'Şifreli mesaj' }, ''],
    ['placeholder with lock', { content: '  🔒 şifreli mesaj ' }, ''],
    ['ascii placeholder', { lastMessage: '🔒 SIFRELI MESAJ' }, ''],
    ['placeholder of an image', { content: 'şifreli mesaj', messageType: 'image' }, '📷 Resim'],
    ['image without text', { messageType: 'image' }, '📷 Resim'],
    ['voice without text', { lastMessageType: 'voice' }, '🎤 Ses mesajı'],
    ['file without text', { messageType: 'file' }, '📎 Dosya'],
    ['other type without text', { messageType: 'video' }, '[video]'],
    ['caption of an image', { messageType: 'image', content: 'tatil' }, 'tatil'],
    ['data address as text', { content: 'data:image/png;base64,AAAA' }, '[text]'],
    [
      'data address of a voice',
      { content: 'data:audio/webm;x', messageType: 'voice' },
      '🎤 Ses mesajı',
    ],
  ])('%s', (_name, source, expected) => {
    expect(previewText(source as Record<string, unknown> | null)).toBe(expected);
  });
});
