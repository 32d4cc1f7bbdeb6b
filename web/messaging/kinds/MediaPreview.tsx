import { useEffect } from 'react';
import { useStoredMedia } from './useStoredMedia';

export interface MediaPreviewTarget {
  /** A local address (data:, blob:), a stored upload (fetched with the token) or a web address. */
  url: string;
  kind: 'image' | 'video';
  title?: string;
}

export interface MediaPreviewProps {
  target: MediaPreviewTarget | null;
  /** The name the "İndir" link saves under; the title when absent. */
  downloadName?: string;
  onClose(): void;
}

/** A picture or video over the whole window; a click beside it, Escape or "x" closes it. */
export function MediaPreview({ target, downloadName, onClose }: MediaPreviewProps) {
  const { url } = useStoredMedia(target?.url);
  useEffect(() => {
    if (!target) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [target, onClose]);

  if (!target || !target.url) return null;
  const shown = url ?? '';
  const title = target.title || 'Önizleme';
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label={target.title || 'Medya önizleme'}
      data-testid="media-preview"
      className="fixed inset-0 z-[1000] flex flex-col bg-black/90"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="flex items-center gap-3 px-4 py-3 text-white">
        <span className="min-w-0 flex-1 truncate font-semibold">{title}</span>
        <a
          href={shown || undefined}
          download={downloadName || title}
          className="rounded bg-white/10 px-3 py-1 text-sm hover:bg-white/20"
        >
          İndir
        </a>
        <button
          type="button"
          aria-label="Önizlemeyi kapat"
          title="Önizlemeyi kapat"
          className="rounded px-2 py-1 text-lg hover:bg-white/10"
          onClick={onClose}
        >
          x
        </button>
      </div>
      <div
        className="flex min-h-0 flex-1 items-center justify-center p-4"
        onMouseDown={(event) => {
          if (event.target === event.currentTarget) onClose();
        }}
      >
        {!shown ? (
          <div
            className="h-8 w-8 animate-spin rounded-full border-2 border-white border-t-transparent"
            aria-label="Yükleniyor"
          />
        ) : target.kind === 'video' ? (
          <video src={shown} controls autoPlay className="max-h-full max-w-full" />
        ) : (
          <img src={shown} alt={title} className="max-h-full max-w-full object-contain" />
        )}
      </div>
    </div>
  );
}
