/** A channel message forwarded as a direct message. */
import type { SendMessageRequest } from '@velmora/contract';
import { text } from '../../core/wire';
import type { GroupChannel } from '../model';
import type { ChannelMessage } from './messages';

/** The direct message that forwards a channel message, with where it came from. */
export function forwardRequest(
  message: ChannelMessage,
  ctx: { receiverId: string; groupId: string; groupName: string; channel: GroupChannel },
): SendMessageRequest | null {
  const raw = message.raw;
  const viewOnce = raw.isSingleUse === true;
  const content = viewOnce
    ? 'Tek görünümlük mesaj'
    : message.content.trim() || text(raw.fileName) || 'Mesaj';
  if (!content) return null;
  const same = raw as Partial<SendMessageRequest>;
  return {
    receiverId: ctx.receiverId,
    content,
    messageType: (message.messageType || 'text') as SendMessageRequest['messageType'],
    ...(viewOnce
      ? {}
      : {
          fileUrl: same.fileUrl,
          fileName: same.fileName,
          fileSize: same.fileSize,
          mimeType: same.mimeType,
          magnetURI: same.magnetURI,
          attachments: same.attachments,
        }),
    forwardedFrom: {
      sourceType: 'group',
      messageId: message._id,
      authorId: message.senderId,
      authorName: message.senderName || 'Üye',
      contextId: ctx.groupId,
      contextName: ctx.groupName,
      channelId: ctx.channel._id,
      channelName: ctx.channel.channelName,
      previewText: content.slice(0, 100),
      createdAt: message.createdAt,
    },
  };
}
