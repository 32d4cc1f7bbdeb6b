/** The one-line text of a message or list entry: list rows, search, reply quotes. */
import { text, type Json } from './types';

const ENCRYPTED_PLACEHOLDERS = [
  'şifreli mesaj',
  '🔒 şifreli mesaj',
  'sifreli mesaj',
  '🔒 sifreli mesaj',
];

/** True for the service's stand-in text of an encrypted message. */
export function isEncryptedPlaceholder(value: string): boolean {
  const trimmed = value.trim();
  // Either casing rule: "SIFRELI" lowers to "sıfrelı" under the Turkish one.
  return [trimmed.toLowerCase(), trimmed.toLocaleLowerCase('tr')].some((form) =>
    ENCRYPTED_PLACEHOLDERS.includes(form),
  );
}

function typeLabel(type: string): string {
  if (type === 'image') return '📷 Resim';
  if (type === 'voice') return '🎤 Ses mesajı';
  if (type === 'file') return '📎 Dosya';
  return `[${type}]`;
}

export const VIEW_ONCE_TEXT = 'Tek görünümlük mesaj';
export const VIEW_ONCE_VIEWED_TEXT = 'Tek görünümlük mesaj görüntülendi';
export const EXPIRED_TEXT = 'Süreli mesaj';

export function previewText(source: Json | null | undefined): string {
  if (!source) return '';
  if (
    source.isExpired === true ||
    Boolean(source.expiredContentDeletedAt) ||
    Boolean(source.lastMessageExpiredContentDeletedAt) ||
    source.lastMessageIsExpired === true
  ) {
    return EXPIRED_TEXT;
  }
  if (source.isSingleUse === true || source.lastMessageIsSingleUse === true) {
    return source.viewedAt || source.lastMessageViewedAt ? VIEW_ONCE_VIEWED_TEXT : VIEW_ONCE_TEXT;
  }
  let body = '';
  for (const candidate of [source.content, source.message, source.lastMessage]) {
    const trimmed = text(candidate).trim();
    if (trimmed) {
      body = trimmed;
      break;
    }
  }
  if (isEncryptedPlaceholder(body)) body = '';
  const type = text(source.messageType) || text(source.lastMessageType) || 'text';
  if (!body) return type !== 'text' ? typeLabel(type) : '';
  if (body.startsWith('data:')) return typeLabel(type);
  return body;
}
