/** The frame of the feature's dialogs, and the bar that shows an upload's progress. */
import { X } from 'lucide-react';
import type { ReactNode } from 'react';
import { createPortal } from 'react-dom';

/**
 * A centred card over a dimmed layer, in the body (cards contain their paint, which would clip a
 * fixed layer). Escape or a click beside it closes it unless `busy`; the key does not reach the
 * views underneath.
 */
export function Dialog({
  title,
  busy = false,
  onClose,
  children,
  width = 'max-w-lg',
}: {
  title: string;
  busy?: boolean;
  onClose: () => void;
  children: ReactNode;
  width?: string;
}) {
  return createPortal(
    <div
      className="fixed inset-0 z-[950] flex items-center justify-center bg-black/60 p-4"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && !busy) onClose();
      }}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === 'Escape' && !busy) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className={`max-h-[90vh] w-full ${width} overflow-y-auto rounded-xl bg-white p-5 shadow-2xl dark:bg-gray-800`}
      >
        <div className="mb-4 flex items-center justify-between">
          <h2 className="text-lg font-semibold">{title}</h2>
          <button
            type="button"
            aria-label="Kapat"
            disabled={busy}
            className="rounded p-1 hover:bg-gray-100 disabled:opacity-50 dark:hover:bg-white/10"
            onClick={onClose}
          >
            <X size={18} />
          </button>
        </div>
        {children}
      </div>
    </div>,
    document.body,
  );
}

/** A bar without text: how much of the files has been sent. */
export function UploadProgress({ value }: { value: number }) {
  const percent = Math.round(Math.min(1, Math.max(0, value)) * 100);
  return (
    <div
      role="progressbar"
      aria-label="Yükleme"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
      className="h-1.5 w-24 overflow-hidden rounded-full bg-gray-200 dark:bg-white/10"
    >
      <div className="h-full bg-blue-600 transition-[width]" style={{ width: `${percent}%` }} />
    </div>
  );
}

export const PRIMARY =
  'rounded-lg bg-blue-600 px-4 py-2 text-sm font-medium text-white hover:bg-blue-700 disabled:opacity-50';
export const SECONDARY =
  'rounded-lg px-4 py-2 text-sm hover:bg-gray-100 disabled:opacity-50 dark:hover:bg-white/10';
export const TEXT_AREA =
  'w-full resize-none rounded-lg border border-gray-200 bg-white px-3 py-2 text-sm outline-none focus:border-blue-500 dark:border-white/10 dark:bg-white/5';
