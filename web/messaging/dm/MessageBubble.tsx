import { Check, CheckCheck, Pin } from 'lucide-react';
import type { MouseEvent } from 'react';
import { Avatar } from '../../core/components/Avatar';
import { openUserProfileInApp } from '../../core/shell/navigation';
import { timeAgo } from '../../core/shell/timeAgo';
import { MessageFiles, MessageTorrent, TimedMarker, ViewOnceParts } from '../kinds/MessageParts';
import type { MessageMediaHandle } from '../kinds/useMessageMedia';
import type { WebTorrentHandle } from '../torrent/useWebTorrent';
import { deliveryMark, isTimedMessage, pinnedBy } from './messageState';
import { idText, messageIdOf, record, text, type DirectMessage } from './types';

export interface MessageBubbleProps {
  message: DirectMessage;
  ownId: string;
  peerId: string;
  peerName: string;
  peerImage: string;
  onMenu(message: DirectMessage, event: MouseEvent): void;
  onReaction(messageId: string, emoji: string): void;
  media: MessageMediaHandle;
  torrents: WebTorrentHandle;
}

function forwardedHeader(message: DirectMessage): { title: string; body: string } | null {
  const from = record(message.forwardedFrom);
  const preview = text(from.previewText);
  const author = text(from.authorName);
  const context = text(from.contextName);
  const channel = text(from.channelName);
  if (!idText(from.messageId) || !text(from.sourceType)) return null;
  if (!preview && !author && !context && !channel) return null;
  const where =
    from.sourceType === 'group'
      ? `${context || 'Grup'}${channel ? ` / #${channel}` : ''}`
      : context || 'Direkt mesaj';
  return { title: `İletilen mesaj · ${where}`, body: preview || author || 'Mesaj' };
}

function Reactions({
  message,
  ownId,
  onReaction,
}: {
  message: DirectMessage;
  ownId: string;
  onReaction(messageId: string, emoji: string): void;
}) {
  const list = Array.isArray(message.reactions) ? message.reactions.map(record) : [];
  const chips = list.filter((r) => text(r.emoji) && Array.isArray(r.users) && r.users.length > 0);
  if (chips.length === 0) return null;
  return (
    <div className="mt-1 flex flex-wrap gap-1">
      {chips.map((reaction) => {
        const users = (reaction.users as unknown[]).map(idText);
        const mine = users.includes(ownId);
        return (
          <button
            key={text(reaction.emoji)}
            type="button"
            title="Tepkiyi değiştir"
            data-testid="reaction-chip"
            onClick={() => onReaction(messageIdOf(message), text(reaction.emoji))}
            className={`rounded-full border px-2 text-xs ${
              mine
                ? 'border-blue-400 bg-blue-100 dark:bg-blue-900/40'
                : 'border-gray-300 bg-white dark:border-gray-600 dark:bg-gray-800'
            }`}
          >
            {text(reaction.emoji)} {users.length}
          </button>
        );
      })}
    </div>
  );
}

export function MessageBubble(props: MessageBubbleProps) {
  const { message, ownId, peerId, peerName, peerImage, onMenu, onReaction, media, torrents } =
    props;
  const viewOnce = message.isSingleUse === true;
  const own = idText(message.senderId) === ownId;
  const forwarded = forwardedHeader(message);
  const reply = record(message.replyTo);
  const body = text(message.content) || text(message.message);
  const showBody = body !== '' && !viewOnce && !body.startsWith('data:');
  const mark = deliveryMark(message);
  const MarkIcon = mark === 'sent' ? Check : CheckCheck;

  return (
    <div
      data-testid="message"
      data-message-id={messageIdOf(message)}
      data-own={own ? 'true' : 'false'}
      data-status={own ? mark : undefined}
      className={`flex items-end gap-2 ${own ? 'justify-end' : 'justify-start'}`}
    >
      {!own && (
        <button type="button" title="Profili aç" onClick={() => openUserProfileInApp(peerId)}>
          <Avatar name={peerName} image={peerImage} size={28} />
        </button>
      )}
      <div className={`flex max-w-[75%] flex-col ${own ? 'items-end' : 'items-start'}`}>
        <div
          onContextMenu={(event) => {
            event.preventDefault();
            onMenu(message, event);
          }}
          className={`rounded-2xl px-3 py-2 text-sm ${
            own
              ? 'bg-blue-600 text-white'
              : 'bg-gray-200 text-gray-900 dark:bg-gray-700 dark:text-gray-100'
          }`}
        >
          {forwarded && (
            <div className="mb-1 border-l-2 border-current pl-2 text-xs opacity-80">
              <div className="font-semibold">{forwarded.title}</div>
              <div className="line-clamp-2">{forwarded.body}</div>
            </div>
          )}
          {pinnedBy(message, ownId) && (
            <div className="mb-1 flex items-center gap-1 text-xs opacity-80" data-testid="pinned">
              <Pin size={12} aria-hidden="true" />
              Sabitlendi
            </div>
          )}
          {Object.keys(reply).length > 0 && (
            <div className="mb-1 rounded border-l-2 border-current bg-black/10 px-2 py-1 text-xs">
              <div className="font-semibold">{text(reply.senderName) || 'Mesaj'}</div>
              <div className="line-clamp-2">{text(reply.contents)}</div>
            </div>
          )}
          {viewOnce ? (
            // Never its text, files or media, for the sender too: only that it was sent or seen.
            <ViewOnceParts message={message} />
          ) : (
            <>
              {isTimedMessage(message) && <TimedMarker />}
              <MessageFiles message={message} media={media} />
              <MessageTorrent message={message} torrents={torrents} />
            </>
          )}
          {showBody && (
            <p className="whitespace-pre-wrap break-words" data-testid="message-text">
              {body}
            </p>
          )}
          <div className="mt-1 flex items-center justify-end gap-1 text-[10px] opacity-75">
            <span>{text(message.createdAt) ? timeAgo(text(message.createdAt)) : ''}</span>
            {message.isEdited === true && <span>(düzenlendi)</span>}
            {own && (
              <MarkIcon
                size={14}
                data-testid="delivery-mark"
                aria-label={mark}
                className={mark === 'read' ? 'text-green-300' : undefined}
              />
            )}
          </div>
        </div>
        <Reactions message={message} ownId={ownId} onReaction={onReaction} />
      </div>
    </div>
  );
}
