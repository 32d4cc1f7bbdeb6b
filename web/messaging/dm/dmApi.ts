/** REST calls of direct messages; every id in a path or query is URL-encoded. */
import { api } from '../../core/api';
import type { EncryptedPayload } from '../e2ee';
import { record, type ConversationSummary, type DirectMessage } from './types';

export const HISTORY_LIMIT = 50;

export interface SendBody {
  receiverId: string;
  content: string;
  messageType: string;
  isE2EE: boolean;
  encryptedPayloads: EncryptedPayload[];
  replyTo?: string;
  isSingleUse?: true;
  expiresAt?: string;
}

export async function fetchConversations(): Promise<ConversationSummary[]> {
  const { data } = await api.get('/api/directmessages/all');
  const list = record(data).conversations;
  return Array.isArray(list) ? (list as ConversationSummary[]) : [];
}

export async function fetchHistory(peerId: string): Promise<DirectMessage[]> {
  const { data } = await api.get(
    `/api/directmessages/conversation/${encodeURIComponent(peerId)}?limit=${HISTORY_LIMIT}`,
  );
  const list = record(data).messages;
  return Array.isArray(list)
    ? list.filter((m): m is DirectMessage => typeof m === 'object' && m !== null)
    : [];
}

/** The raw answer: the caller decides whether it carries a stored message. */
export async function postMessage(body: SendBody | Record<string, unknown>): Promise<unknown> {
  const { data } = await api.post('/api/directmessages/send', body);
  return data;
}

export async function markRead(peerId: string): Promise<boolean> {
  const { data } = await api.post('/api/directmessages/mark-read', { userId: peerId });
  return record(data).success === true;
}

export async function toggleReaction(messageId: string, emoji: string): Promise<void> {
  await api.post('/api/directmessages/reaction', { messageId, emoji });
}

export async function togglePin(messageId: string): Promise<void> {
  await api.post('/api/directmessages/pin', { messageId });
}

export async function editMessage(
  messageId: string,
  body: { content: string; isE2EE: boolean; encryptedPayloads: EncryptedPayload[] },
): Promise<unknown> {
  const { data } = await api.patch(`/api/messages/${encodeURIComponent(messageId)}`, body);
  return data;
}

export async function deleteMessage(messageId: string, type: 'me' | 'everyone'): Promise<void> {
  await api.delete(
    `/api/directmessages/delete?messageId=${encodeURIComponent(messageId)}&type=${type}`,
  );
}
