/**
 * The kind-specific parts of a message bubble: the view-once box, the timed marker, files (a
 * grid of attachments, or the single file of a voice or media message, with encrypted ones
 * opened on click) and the torrent card.
 */
import { Eye, FileLock2, Paperclip, Timer } from 'lucide-react';
import { ProtectedImage } from '../../core/components/ProtectedImage';
import { fetchProtectedUploadBlob } from '../../core/api';
import { messageTypeForMime } from '../e2ee';
import { downloadBlob, saveThroughWebview } from '../saveThroughWebview';
import { TorrentCard } from '../torrent/TorrentCard';
import type { WebTorrentHandle } from '../torrent/useWebTorrent';
import { VIEW_ONCE_TEXT, VIEW_ONCE_VIEWED_TEXT } from '../dm/previewText';
import { messageIdOf, record, text, type DirectMessage } from '../dm/types';
import type { MessageMediaHandle } from './useMessageMedia';
import { isLocalAddress, storedPath, useStoredMedia } from './useStoredMedia';

type FileKind = 'image' | 'video' | 'audio' | 'voice' | 'file';

const ENCRYPTED_WORDS: Record<FileKind, string> = {
  image: 'görsel',
  video: 'video',
  audio: 'ses',
  voice: 'ses',
  file: 'dosya',
};

export function ViewOnceParts({ message }: { message: DirectMessage }) {
  const viewed = Boolean(message.viewedAt);
  return (
    <div data-testid="view-once">
      <div className="mb-1 flex items-center gap-1 text-xs opacity-80">
        <Eye size={12} aria-hidden="true" /> Tek görünümlük
      </div>
      <div
        className="rounded-lg border border-dashed border-current px-3 py-2 italic"
        data-testid="view-once-box"
      >
        {viewed ? VIEW_ONCE_VIEWED_TEXT : VIEW_ONCE_TEXT}
      </div>
    </div>
  );
}

export function TimedMarker() {
  return (
    <div className="mb-1 flex items-center gap-1 text-xs opacity-80" data-testid="timed-marker">
      <Timer size={12} aria-hidden="true" /> Süreli mesaj
    </div>
  );
}

function kindOf(type: string, mimeType: string): FileKind {
  if (type === 'image' || type === 'video' || type === 'audio' || type === 'voice') return type;
  if (type === 'file') return 'file';
  return messageTypeForMime(mimeType || '');
}

function EncryptedButton({
  kind,
  fileName,
  busy,
  onOpen,
}: {
  kind: FileKind;
  fileName: string;
  busy: boolean;
  onOpen(): void;
}) {
  return (
    <button
      type="button"
      data-testid="encrypted-file"
      disabled={busy}
      onClick={onOpen}
      className="flex w-full items-center gap-2 rounded-lg bg-black/10 p-2 text-left text-xs"
    >
      <span className="flex h-10 w-10 items-center justify-center rounded bg-black/20">
        <FileLock2 size={20} aria-hidden="true" />
      </span>
      <span className="min-w-0">
        <span className="block font-semibold">Şifreli {ENCRYPTED_WORDS[kind]}</span>
        <span className="block truncate opacity-80">
          {busy ? 'Çözülüyor...' : `${fileName || 'Dosya'} · açmak için tıkla`}
        </span>
      </span>
    </button>
  );
}

/** A link that saves the file; a stored one is fetched with the session token first. */
function FileLink({ address, fileName }: { address: string; fileName: string }) {
  const name = fileName || 'Dosya';
  const save = () => {
    const stored = storedPath(address);
    if (stored === null) {
      saveThroughWebview(address, name);
      return;
    }
    fetchProtectedUploadBlob(stored)
      .then((blob) => downloadBlob(blob, name))
      .catch((error) => console.warn('[Files] download failed', error));
  };
  return (
    <button
      type="button"
      data-testid="file-link"
      onClick={save}
      className="flex items-center gap-1 underline"
    >
      <Paperclip size={14} aria-hidden="true" />
      <span className="truncate">{name}</span>
    </button>
  );
}

function StoredPlayer({ address, kind }: { address: string; kind: 'audio' | 'video' }) {
  const { url } = useStoredMedia(address);
  if (!url) return <div className="h-10 w-full animate-pulse rounded bg-black/10" />;
  return kind === 'audio' ? (
    <audio src={url} controls className="w-56 max-w-full" data-testid="audio-player" />
  ) : (
    <video src={url} muted preload="metadata" className="max-h-60 w-full rounded" />
  );
}

interface FileView {
  kind: FileKind;
  address: string;
  fileName: string;
}

function ShownFile({ file, media }: { file: FileView; media: MessageMediaHandle }) {
  const { kind, address, fileName } = file;
  if (kind === 'image') {
    const open = () =>
      media.showPreview({ url: address, kind: 'image', title: fileName || 'Resim' });
    return (
      <button type="button" onClick={open} className="block w-full" title={fileName || 'Resim'}>
        {isLocalAddress(address) ? (
          <img src={address} alt={fileName} className="max-h-60 w-full rounded object-cover" />
        ) : (
          <ProtectedImage
            src={address}
            alt={fileName}
            className="max-h-60 w-full rounded object-cover"
          />
        )}
      </button>
    );
  }
  if (kind === 'video') {
    return (
      <button
        type="button"
        className="block w-full"
        title={fileName || 'Video'}
        onClick={() =>
          media.showPreview({ url: address, kind: 'video', title: fileName || 'Video' })
        }
      >
        <StoredPlayer address={address} kind="video" />
      </button>
    );
  }
  if (kind === 'audio' || kind === 'voice') return <StoredPlayer address={address} kind="audio" />;
  return <FileLink address={address} fileName={fileName} />;
}

/** Where an attachment's content is: opened locally, a local address, or its stored path. */
function addressOf(
  fileUrl: string,
  decrypted: string | undefined,
  encrypted: boolean,
): string | null {
  if (fileUrl && isLocalAddress(fileUrl)) return fileUrl;
  if (encrypted) return decrypted ?? null;
  return fileUrl || null;
}

export function MessageFiles({
  message,
  media,
}: {
  message: DirectMessage;
  media: MessageMediaHandle;
}) {
  const id = messageIdOf(message);
  const attachments = Array.isArray(message.attachments) ? message.attachments.map(record) : [];
  if (attachments.length > 0) {
    return (
      <div
        className={attachments.length > 1 ? 'mb-1 grid grid-cols-2 gap-1' : 'mb-1 space-y-1'}
        data-testid="attachments"
      >
        {attachments.map((attachment, index) => {
          const key = `${id}:${index}`;
          const fileUrl = text(attachment.fileUrl);
          const payloads = attachment.encryptedPayloads;
          const encrypted =
            attachment.isE2EE === true && Array.isArray(payloads) && payloads.length > 0;
          const kind = kindOf(text(attachment.messageType), text(attachment.mimeType));
          const fileName = text(attachment.fileName);
          const address = addressOf(fileUrl, media.decrypted[key], encrypted);
          return (
            <div key={key} className="min-w-0">
              {address ? (
                <ShownFile file={{ kind, address, fileName }} media={media} />
              ) : (
                <EncryptedButton
                  kind={kind}
                  fileName={fileName}
                  busy={media.decrypting.has(key)}
                  onOpen={() => media.openEncrypted(key, payloads, fileUrl)}
                />
              )}
            </div>
          );
        })}
      </div>
    );
  }
  const fileUrl = text(message.fileUrl);
  if (!fileUrl) return null;
  const type = text(message.messageType) || 'text';
  if (type === 'text' || type === 'file-torrent') return null;
  const payloads = message.encryptedPayloads;
  const encrypted = message.isE2EE === true && Array.isArray(payloads) && payloads.length > 0;
  const kind = kindOf(type, text(message.mimeType));
  const fileName = text(message.fileName);
  const address = addressOf(fileUrl, media.decrypted[id], encrypted);
  return (
    <div className="mb-1 max-w-[220px]" data-testid="message-file" data-kind={kind}>
      {address ? (
        <ShownFile file={{ kind, address, fileName }} media={media} />
      ) : (
        <EncryptedButton
          kind={kind}
          fileName={fileName}
          busy={media.decrypting.has(id)}
          onOpen={() => media.openEncrypted(id, payloads, fileUrl)}
        />
      )}
    </div>
  );
}

export function MessageTorrent({
  message,
  torrents,
}: {
  message: DirectMessage;
  torrents: WebTorrentHandle;
}) {
  const magnet = text(message.magnetURI);
  if (text(message.messageType) !== 'file-torrent' || !magnet) return null;
  const size = typeof message.fileSize === 'number' ? message.fileSize : null;
  return (
    <div className="mb-1">
      <TorrentCard
        magnetURI={magnet}
        fileName={text(message.fileName)}
        fileSize={size}
        torrents={torrents}
      />
    </div>
  );
}
