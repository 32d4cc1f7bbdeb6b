import { Eye } from 'lucide-react';
import { memo, useEffect, useState, type MouseEvent } from 'react';
import { fetchAnyMediaAsBlobWithAuth } from '../../core/api';
import { Avatar } from '../../core/components/Avatar';
import { ProtectedImage } from '../../core/components/ProtectedImage';
import { useMediaObjectUrl } from '../../core/components/useMediaObjectUrl';
import type { MediaPreviewTarget } from '../../messaging';
import { list, record, text } from '../../core/wire';
import { refId } from '../model';
import { isExpired, messagePreview, readMark, timeText, type ChannelMessage } from './messages';

const STORED_NOTE = 'Serverda saklanır · E2EE değil';

/** Stored files are fetched with the token, so a plain link would not open them. */
async function openStoredFile(url: string, name: string): Promise<void> {
  try {
    const blob = await fetchAnyMediaAsBlobWithAuth(url);
    const href = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = href;
    a.download = name;
    a.click();
    window.setTimeout(() => URL.revokeObjectURL(href), 60_000);
  } catch (error) {
    console.error('[Group file]', error);
  }
}

/** A voice or audio file played in the row; fetched with the token like every stored file. */
function StoredAudio({ url, name }: { url: string; name: string }) {
  const direct = /^https?:\/\//i.test(url);
  const { url: loaded } = useMediaObjectUrl(direct ? null : url, fetchAnyMediaAsBlobWithAuth);
  const src = direct ? url : loaded;
  return (
    <div className="text-sm">
      {src ? (
        <audio src={src} controls preload="metadata" aria-label={name} className="max-w-xs" />
      ) : (
        <span className="text-xs text-gray-500">🎵 {name}</span>
      )}
      <div className="text-xs text-gray-500">{STORED_NOTE}</div>
    </div>
  );
}

function Attachment({
  entry,
  onPreview,
}: {
  entry: Record<string, unknown>;
  onPreview: (target: MediaPreviewTarget) => void;
}) {
  const url = text(entry.fileUrl);
  const type = text(entry.messageType);
  const name = text(entry.fileName) || 'dosya';
  if (type === 'audio') return <StoredAudio url={url} name={name} />;
  if (type === 'image' || type === 'video')
    return (
      <button
        type="button"
        title={name}
        data-testid="attachment-media"
        onClick={() => onPreview({ url, kind: type, title: name })}
        className="block max-w-xs"
      >
        <ProtectedImage src={url} alt={name} className="max-h-64 rounded-lg" />
      </button>
    );
  return (
    <div className="text-sm">
      <button
        type="button"
        onClick={() => void openStoredFile(url, name)}
        className="text-blue-500 hover:underline"
      >
        📎 {name}
      </button>
      <div className="text-xs text-gray-500">{STORED_NOTE}</div>
    </div>
  );
}

export interface MessageRowProps {
  message: ChannelMessage;
  compact: boolean;
  ownId: string;
  quoted: ChannelMessage | undefined | null;
  revealed: boolean;
  /** Handlers take the message, so one stable function serves every row. */
  onReveal: (message: ChannelMessage) => void;
  onReact: (message: ChannelMessage, emoji: string) => void;
  onMenu: (message: ChannelMessage, event: MouseEvent) => void;
  onProfile: (senderId: string) => void;
  /** Opens a picture or video attachment over the window. */
  onPreview: (target: MediaPreviewTarget) => void;
}

/** Renders the row again when its timed message runs out, so it shows as expired on time. */
function useExpiryRender(expiresAt: unknown): void {
  const [, setExpired] = useState(false);
  const at = typeof expiresAt === 'string' ? Date.parse(expiresAt) : NaN;
  useEffect(() => {
    const wait = at - Date.now();
    if (!Number.isFinite(wait) || wait <= 0) return undefined;
    // Past the longest timer delay, a later render catches it.
    const timer = window.setTimeout(() => setExpired(true), Math.min(wait + 50, 2_147_483_647));
    return () => window.clearTimeout(timer);
  }, [at]);
}

/**
 * One message of a text channel. Rows re-render only when their own props change, so prepending
 * an older page renders the new rows alone.
 */
export const MessageRow = memo(function MessageRow(props: MessageRowProps) {
  const { message, compact, ownId, quoted, revealed } = props;
  const raw = message.raw;
  useExpiryRender(raw.expiresAt);
  const own = message.senderId === ownId;
  const viewOnce = raw.isSingleUse === true;
  const expired = isExpired(message);
  const hiddenOnce = viewOnce && !own && !revealed && !raw.viewedAt && !expired;
  const attachments = list(raw.attachments).map(record);
  const forwarded = record(raw.forwardedFrom);
  const mark = readMark(message, ownId);
  const showBody =
    !expired && !(viewOnce && own) && !(viewOnce && !own && raw.viewedAt && !revealed);

  return (
    <div
      data-testid="channel-message"
      data-message-id={message._id}
      onContextMenu={(e) => props.onMenu(message, e)}
      className={`group flex gap-3 px-4 hover:bg-black/5 dark:hover:bg-white/5 ${compact ? 'py-0.5' : 'mt-2 py-1'}`}
    >
      <div className="w-9 shrink-0">
        {!compact ? (
          <button
            type="button"
            title="Profili aç"
            onClick={() => props.onProfile(message.senderId)}
          >
            <Avatar name={message.senderName || '?'} image={message.senderImage} size={36} />
          </button>
        ) : (
          <span className="invisible text-[10px] text-gray-400 group-hover:visible">
            {timeText(message.createdAt)}
          </span>
        )}
      </div>
      <div className="min-w-0 flex-1">
        {!compact && (
          <div className="flex items-baseline gap-2">
            <button
              type="button"
              title="Profili aç"
              onClick={() => props.onProfile(message.senderId)}
              className="font-semibold hover:underline"
            >
              {message.senderName || 'Bilinmiyor'}
            </button>
            <span className="text-xs text-gray-500">{timeText(message.createdAt)}</span>
            {raw.isEdited === true && <span className="text-xs text-gray-500">(düzenlendi)</span>}
            {viewOnce && (
              <span className="rounded bg-purple-600/20 px-1 text-[10px] text-purple-500">
                Tek Görünüm
              </span>
            )}
            {raw.expiresAt !== undefined && (
              <span className="rounded bg-orange-500/20 px-1 text-[10px] text-orange-500">
                {expired ? 'Süresi doldu' : 'Süreli'}
              </span>
            )}
          </div>
        )}
        {compact && raw.isEdited === true && (
          <span className="text-xs text-gray-500">(düzenlendi)</span>
        )}
        {typeof raw.replyTo === 'string' && raw.replyTo && (
          <div
            className="mb-1 border-l-2 border-gray-400 pl-2 text-xs text-gray-500"
            data-testid="reply-quote"
          >
            {quoted ? (
              <>
                {quoted.senderName || 'Mesaj'} — {messagePreview(quoted)}
              </>
            ) : (
              'Orijinal mesaj bulunamadı'
            )}
          </div>
        )}
        {viewOnce && own && <p className="text-sm italic text-gray-500">Tek görünümlük mesaj</p>}
        {expired && <p className="text-sm italic text-gray-500">Süreli mesaj</p>}
        {viewOnce && !own && Boolean(raw.viewedAt) && !revealed && !expired && (
          <p className="text-sm italic text-gray-500">Tek görünümlük mesaj görüntülendi</p>
        )}
        {hiddenOnce ? (
          <button
            type="button"
            onClick={() => props.onReveal(message)}
            className="flex items-center gap-2 rounded-lg bg-purple-600/10 px-3 py-2 text-sm"
            data-testid="view-once-card"
          >
            <Eye size={16} />
            <span>
              <span className="block font-medium">Tek Görünümlük Mesaj</span>
              <span className="block text-xs text-gray-500">Görüntülemek için tıkla</span>
            </span>
          </button>
        ) : (
          showBody && (
            <>
              {forwarded.sourceType && (
                <div className="mb-1 rounded border-l-2 border-blue-400 bg-blue-500/5 px-2 py-1 text-xs text-gray-500">
                  İletilen mesaj ·{' '}
                  {forwarded.sourceType === 'group'
                    ? `${text(forwarded.contextName) || 'Grup'} / #${text(forwarded.channelName)}`
                    : text(forwarded.contextName) || 'Direkt mesaj'}
                  {text(forwarded.previewText) && <div>{text(forwarded.previewText)}</div>}
                </div>
              )}
              {message.content && (
                <p className="whitespace-pre-wrap break-words text-sm" data-testid="message-text">
                  {message.content}
                </p>
              )}
              {attachments.length > 0 ? (
                attachments.map((a, i) => (
                  <Attachment key={i} entry={a} onPreview={props.onPreview} />
                ))
              ) : raw.fileUrl && message.messageType !== 'file-torrent' ? (
                <Attachment
                  entry={{ ...raw, messageType: message.messageType }}
                  onPreview={props.onPreview}
                />
              ) : null}
            </>
          )
        )}
        {list(raw.reactions).length > 0 && (
          <div className="mt-1 flex flex-wrap gap-1">
            {list(raw.reactions).map((r) => {
              const entry = record(r);
              const users = list(entry.users).map(refId);
              if (users.length === 0) return null;
              const emoji = text(entry.emoji);
              return (
                <button
                  key={emoji}
                  type="button"
                  data-testid="reaction-chip"
                  onClick={() => props.onReact(message, emoji)}
                  className={`rounded-full border px-2 text-xs ${users.includes(ownId) ? 'border-blue-500 bg-blue-500/10' : 'border-gray-300 dark:border-white/20'}`}
                >
                  {emoji} {users.length}
                </button>
              );
            })}
          </div>
        )}
        {mark && (
          <div className="text-right text-[10px] text-gray-500" data-testid="read-mark">
            {mark}
          </div>
        )}
      </div>
    </div>
  );
});
