/** Requests of one text channel. */
import type { SendChannelMessageRequest } from '@velmora/contract';
import { api } from '../../core/api';
import { list, record, text } from '../../core/wire';
import { groupPath, groupRequest } from '../api';
import { messageIdsOf, messageOf, pageOf, PAGE_SIZE, type ChannelMessage } from './messages';

export interface UploadedFile {
  fileUrl: string;
  fileName: string;
  fileSize: number;
  mimeType: string;
}

export function channelApi(groupId: string, channelId: string) {
  const base = groupPath(groupId, 'channels', channelId);
  return {
    page: async (page: number) => {
      const body = await groupRequest('get', base, undefined, {
        params: { page, limit: PAGE_SIZE },
      });
      return {
        messages: pageOf(body),
        rawCount: list(body.messages).length,
        hasMore: body.hasMore !== false,
      };
    },
    read: async () => {
      const body = await groupRequest('post', `${base}/read`);
      return { messageIds: messageIdsOf(body.messageIds), readAt: text(body.readAt) };
    },
    send: async (body: SendChannelMessageRequest): Promise<ChannelMessage> =>
      messageOf((await groupRequest('post', `${base}/messages`, body)).data),
    edit: async (messageId: string, content: string): Promise<ChannelMessage> =>
      messageOf(
        (await groupRequest('patch', `${base}/messages`, { action: 'edit', messageId, content }))
          .data,
      ),
    reveal: async (messageId: string): Promise<ChannelMessage> =>
      messageOf((await groupRequest('patch', `${base}/messages`, { messageId })).data),
    remove: (messageId: string) => groupRequest('delete', `${base}/messages`, { messageId }),
    react: async (messageId: string, emoji: string) =>
      list((await groupRequest('post', `${base}/reaction`, { messageId, emoji })).reactions),
  };
}

/** One file into the group's uploads, reporting progress; the signal cancels it. */
export async function uploadGroupFile(
  groupId: string,
  file: File,
  onProgress: (fraction: number) => void,
  signal: AbortSignal,
): Promise<UploadedFile> {
  const form = new FormData();
  form.append('file', file);
  form.append('type', 'content');
  const { data } = await api.post(groupPath(groupId, 'upload'), form, {
    signal,
    // Large files may take longer than an ordinary request.
    timeout: 0,
    onUploadProgress: (event) => {
      if (event.total) onProgress(event.loaded / event.total);
    },
  });
  const answer = record(data);
  if (answer.success === false) throw new Error(text(answer.message) || 'Yükleme hatası');
  return {
    fileUrl: text(answer.fileUrl),
    fileName: text(answer.fileName) || file.name,
    fileSize: typeof answer.fileSize === 'number' ? answer.fileSize : file.size,
    mimeType: file.type || text(answer.mimeType) || 'application/octet-stream',
  };
}

export function attachmentType(mime: string): 'image' | 'video' | 'audio' | 'file' {
  if (mime.startsWith('image/')) return 'image';
  if (mime.startsWith('video/')) return 'video';
  if (mime.startsWith('audio/')) return 'audio';
  return 'file';
}
