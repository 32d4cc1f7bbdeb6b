import { AlertTriangle, HelpCircle } from 'lucide-react';
import { useEffect, useRef } from 'react';

export interface ConfirmModalProps {
  open: boolean;
  title: string;
  message: string;
  confirmLabel?: string;
  cancelLabel?: string;
  danger?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

/** Asks before a destructive or important action. Escape or the dimmed layer cancels, Enter confirms. */
export function ConfirmModal({
  open,
  title,
  message,
  confirmLabel = 'Evet',
  cancelLabel = 'İptal',
  danger = false,
  onConfirm,
  onCancel,
}: ConfirmModalProps) {
  // The latest handlers, so the key listener is not re-attached on every render.
  const handlers = useRef({ onConfirm, onCancel });
  useEffect(() => {
    handlers.current = { onConfirm, onCancel };
  });

  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        handlers.current.onCancel();
      } else if (event.key === 'Enter') {
        event.preventDefault();
        handlers.current.onConfirm();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);

  if (!open) return null;
  const Icon = danger ? AlertTriangle : HelpCircle;
  return (
    <div
      className="fixed inset-0 z-[900] flex items-center justify-center bg-black/60"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onCancel();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="confirm-modal-title"
        className="w-full max-w-sm rounded-xl bg-white p-6 shadow-2xl dark:bg-gray-800"
      >
        <div className="flex items-start gap-3">
          <Icon
            size={28}
            className={danger ? 'shrink-0 text-red-500' : 'shrink-0 text-blue-500'}
            aria-hidden="true"
          />
          <div className="min-w-0">
            <h2 id="confirm-modal-title" className="text-lg font-semibold">
              {title}
            </h2>
            <p className="mt-1 whitespace-pre-line break-words text-sm text-gray-600 dark:text-gray-300">
              {message}
            </p>
          </div>
        </div>
        <div className="mt-6 flex justify-end gap-2">
          <button
            type="button"
            className="rounded-lg px-4 py-2 text-sm hover:bg-gray-100 dark:hover:bg-gray-700"
            onClick={onCancel}
          >
            {cancelLabel}
          </button>
          <button
            type="button"
            className={`rounded-lg px-4 py-2 text-sm font-medium text-white ${
              danger ? 'bg-red-600 hover:bg-red-700' : 'bg-blue-600 hover:bg-blue-700'
            }`}
            onClick={onConfirm}
          >
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
