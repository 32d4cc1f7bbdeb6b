/** REST calls of direct messages; every id in a path or query is URL-encoded. */
import type {
  ConversationAnswer,
  ConversationSummaryAnswer,
  ConversationsAnswer,
  DeleteScope,
  EditMessageRequest,
  MarkReadAnswer,
  MarkReadRequest,
  PinRequest,
  ReactionRequest,
  SendMessageRequest,
} from '@velmora/contract';
import { api } from '../../core/api';
import { list, wire } from '../../core/wire';
import type { ConversationSummary, DirectMessage } from './types';

export const HISTORY_LIMIT = 50;

export type SendBody = SendMessageRequest;

export async function fetchConversations(): Promise<ConversationSummary[]> {
  const { data } = await api.get('/api/directmessages/all');
  return list(wire<ConversationsAnswer>(data).conversations).map((row) =>
    wire<ConversationSummaryAnswer>(row),
  );
}

export async function fetchHistory(peerId: string): Promise<DirectMessage[]> {
  const { data } = await api.get(
    `/api/directmessages/conversation/${encodeURIComponent(peerId)}?limit=${HISTORY_LIMIT}`,
  );
  return list(wire<ConversationAnswer>(data).messages).filter(
    (m): m is DirectMessage => typeof m === 'object' && m !== null,
  );
}

/** The raw answer: the caller decides whether it carries a stored message. */
export async function postMessage(body: SendBody): Promise<unknown> {
  const { data } = await api.post('/api/directmessages/send', body);
  return data;
}

export async function markRead(peerId: string): Promise<boolean> {
  const body: MarkReadRequest = { userId: peerId };
  const { data } = await api.post('/api/directmessages/mark-read', body);
  return wire<MarkReadAnswer>(data).success === true;
}

export async function toggleReaction(messageId: string, emoji: string): Promise<void> {
  await api.post('/api/directmessages/reaction', { messageId, emoji } satisfies ReactionRequest);
}

export async function togglePin(messageId: string): Promise<void> {
  await api.post('/api/directmessages/pin', { messageId } satisfies PinRequest);
}

export async function editMessage(messageId: string, body: EditMessageRequest): Promise<unknown> {
  const { data } = await api.patch(`/api/messages/${encodeURIComponent(messageId)}`, body);
  return data;
}

export async function deleteMessage(messageId: string, type: DeleteScope): Promise<void> {
  await api.delete(
    `/api/directmessages/delete?messageId=${encodeURIComponent(messageId)}&type=${type}`,
  );
}
