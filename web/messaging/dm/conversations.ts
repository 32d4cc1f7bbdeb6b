/** The conversation list: entries built from the service's summaries, search, local updates. */
import {
  isEncryptedPlaceholder,
  previewText,
  VIEW_ONCE_TEXT,
  VIEW_ONCE_VIEWED_TEXT,
} from './previewText';
import {
  idText,
  record,
  text,
  type ConversationEntry,
  type ConversationSummary,
  type DirectMessage,
} from './types';

/** True when the summary's last message is encrypted text that this device may decrypt. */
export function summaryNeedsDecryption(summary: ConversationSummary): boolean {
  const type = text(summary.lastMessageType);
  return (
    summary.lastMessageIsE2EE === true &&
    (type === '' || type === 'text') &&
    Array.isArray(summary.lastMessageEncryptedPayloads) &&
    summary.lastMessageEncryptedPayloads.length > 0
  );
}

/** An entry from a summary; `decrypted` is the decrypted last text, when there is one. */
export function conversationEntry(
  summary: ConversationSummary,
  decrypted: string = '',
): ConversationEntry {
  const isSingleUse = summary.lastMessageIsSingleUse === true;
  const viewedAt = text(summary.lastMessageViewedAt) || null;
  let lastMessage: string;
  if (isSingleUse) lastMessage = viewedAt ? VIEW_ONCE_VIEWED_TEXT : VIEW_ONCE_TEXT;
  else if (decrypted) lastMessage = decrypted;
  else {
    const server = text(summary.lastMessage);
    lastMessage =
      summary.lastMessageIsE2EE === true && isEncryptedPlaceholder(server) ? '' : server;
  }
  const unread = Number(summary.unreadCount);
  const sender = idText(summary.lastMessageSender);
  return {
    userId: idText(summary.userId),
    name: text(summary.userName) || 'İsimsiz',
    profileImage: text(summary.userAvatar),
    lastMessage,
    lastMessageIsE2EE: summary.lastMessageIsE2EE === true,
    lastMessageIsSingleUse: isSingleUse,
    lastMessageViewedAt: viewedAt,
    lastMessageIsExpired:
      Boolean(summary.lastMessageExpiredContentDeletedAt) || summary.lastMessageIsExpired === true,
    lastMessageType: text(summary.lastMessageType) || 'text',
    lastMessageTime: text(summary.lastMessageTime),
    unreadCount: Number.isFinite(unread) && unread > 0 ? Math.floor(unread) : 0,
    ...(sender ? { lastMessageSender: sender } : {}),
    lastMessageEncryptedPayloads: Array.isArray(summary.lastMessageEncryptedPayloads)
      ? summary.lastMessageEncryptedPayloads
      : [],
  };
}

export function freshEntry(userId: string, name: string, profileImage = ''): ConversationEntry {
  return conversationEntry({ userId, userName: name, userAvatar: profileImage });
}

/** Entries whose lower-cased name or preview contains the lower-cased trimmed query. */
export function filterConversations(
  entries: ConversationEntry[],
  query: string,
): ConversationEntry[] {
  const wanted = query.trim().toLocaleLowerCase('tr');
  if (!wanted) return entries;
  return entries.filter(
    (entry) =>
      entry.name.toLocaleLowerCase('tr').includes(wanted) ||
      previewText(entry as unknown as Record<string, unknown>)
        .toLocaleLowerCase('tr')
        .includes(wanted),
  );
}

export function patchEntry(
  entries: ConversationEntry[],
  userId: string,
  patch: Partial<ConversationEntry>,
): ConversationEntry[] {
  let changed = false;
  const next = entries.map((entry) => {
    if (entry.userId !== userId) return entry;
    changed = true;
    return { ...entry, ...patch };
  });
  return changed ? next : entries;
}

/** The list entry's new last-message fields after a message arrived in the open conversation. */
export function lastMessagePatch(message: DirectMessage): Partial<ConversationEntry> {
  const m = record(message);
  return {
    lastMessage: previewText(m),
    lastMessageIsSingleUse: m.isSingleUse === true,
    lastMessageViewedAt: text(m.viewedAt) || null,
    lastMessageTime: text(m.createdAt),
    lastMessageIsExpired: m.isExpired === true || Boolean(m.expiredContentDeletedAt),
    lastMessageType: text(m.messageType) || 'text',
  };
}

/** A count badge: "99+" above 99. */
export function unreadBadge(count: number): string {
  return count > 99 ? '99+' : String(count);
}
