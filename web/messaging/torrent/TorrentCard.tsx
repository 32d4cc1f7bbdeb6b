import { Folder } from 'lucide-react';
import { formatSize } from '../format';
import { infoHashFromMagnet } from './trackers';
import type { WebTorrentHandle } from './useWebTorrent';

export interface TorrentCardProps {
  magnetURI: string;
  fileName: string;
  fileSize: number | null;
  torrents: WebTorrentHandle;
}

/** A "file-torrent" message: its file, and the download this view runs for it. */
export function TorrentCard({ magnetURI, fileName, fileSize, torrents }: TorrentCardProps) {
  const infoHash = infoHashFromMagnet(magnetURI);
  const transfer = torrents.transfers.find((entry) => entry.infoHash === infoHash);
  const name = fileName || 'Dosya';
  const start = () => void torrents.downloadTorrent(magnetURI, name, fileSize ?? 0);
  let body;
  if (!transfer) {
    body = (
      <button
        type="button"
        className="rounded bg-blue-600 px-2 py-1 text-xs text-white"
        onClick={start}
      >
        İndir
      </button>
    );
  } else if (transfer.status === 'error') {
    body = (
      <div className="flex items-center gap-2 text-xs">
        <span className="text-red-500" role="alert">
          {transfer.errorMsg || 'Hata oluştu'}
        </span>
        <button type="button" className="rounded bg-blue-600 px-2 py-1 text-white" onClick={start}>
          Tekrar Dene
        </button>
      </div>
    );
  } else if (!transfer.done) {
    const percent = Math.round(transfer.progress * 100);
    body = (
      <div className="space-y-1 text-xs" data-testid="torrent-progress">
        <div className="h-1.5 overflow-hidden rounded bg-black/20">
          <div className="h-full bg-blue-500" style={{ width: `${percent}%` }} />
        </div>
        <div className="flex items-center justify-between gap-2">
          <span>
            {percent}% · {formatSize(transfer.downloadSpeed)}/s
          </span>
          <button
            type="button"
            className="rounded bg-red-600 px-2 py-0.5 text-white"
            onClick={() => torrents.cancelTorrent(infoHash)}
          >
            İptal
          </button>
        </div>
      </div>
    );
  } else if (transfer.objectURL) {
    body = (
      <a
        href={transfer.objectURL}
        download={name}
        className="inline-block rounded bg-green-600 px-2 py-1 text-xs text-white"
      >
        İndir
      </a>
    );
  } else {
    body = null;
  }
  return (
    <div
      className="w-56 rounded-lg bg-black/10 p-2 text-sm"
      data-testid="torrent-card"
      data-info-hash={infoHash}
    >
      <div className="mb-1 flex items-center gap-2">
        <Folder size={18} aria-hidden="true" />
        <div className="min-w-0">
          <div className="truncate font-medium">{name}</div>
          <div className="text-xs opacity-75">
            Torrent{fileSize ? ` · ${formatSize(fileSize)}` : ''}
          </div>
        </div>
      </div>
      {body}
    </div>
  );
}
