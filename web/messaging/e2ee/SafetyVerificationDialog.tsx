import { TriangleAlert, X } from 'lucide-react';
import type { VerificationStatus } from './verification';

export const KEYS_CHANGED_TEXT =
  'Bu kişinin anahtarları doğrulamanızdan sonra değişti. Kodları yeniden karşılaştırın.';
export const OTHER_DEVICES_LABEL = 'Diğer cihazlar';

export interface SafetyVerificationDialogProps {
  open: boolean;
  peerName: string;
  myCode: string | null;
  /** The codes of all the peer's devices; the first is the one compared. */
  peerCodes: readonly string[];
  status: VerificationStatus;
  onMarkVerified: () => void;
  onRemoveVerification: () => void;
  onClose: () => void;
}

function CodeField({ label, code }: { label: string; code: string | null }) {
  return (
    <div>
      <div className="mb-1 text-xs font-medium text-gray-500 dark:text-gray-400">{label}</div>
      <div className="break-words rounded-lg bg-gray-100 px-3 py-2 font-mono text-sm dark:bg-gray-900">
        {code ?? 'Anahtar bulunamadı'}
      </div>
    </div>
  );
}

/** "Güvenlik Doğrulaması": the own and the peer's safety codes side by side, and the mark. */
export function SafetyVerificationDialog({
  open,
  peerName,
  myCode,
  peerCodes,
  status,
  onMarkVerified,
  onRemoveVerification,
  onClose,
}: SafetyVerificationDialogProps) {
  if (!open) return null;
  const peerCode = peerCodes[0] ?? null;
  const otherCodes = peerCodes.slice(1);
  const verified = status === 'verified';
  return (
    <div
      className="fixed inset-0 z-[900] flex items-center justify-center bg-black/60"
      data-testid="e2ee-dialog-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="e2ee-dialog-title"
        className="w-full max-w-md rounded-xl bg-white p-6 shadow-2xl dark:bg-gray-800"
      >
        <div className="mb-3 flex items-center justify-between">
          <h2 id="e2ee-dialog-title" className="text-lg font-semibold">
            Güvenlik Doğrulaması
          </h2>
          <button
            type="button"
            aria-label="Kapat"
            onClick={onClose}
            className="rounded-full p-1 hover:bg-gray-100 dark:hover:bg-gray-700"
          >
            <X size={18} aria-hidden="true" />
          </button>
        </div>
        <p className="mb-4 text-sm text-gray-600 dark:text-gray-300">
          {peerName + ' ile güvenlik kodlarını karşılaştırın.'}
        </p>
        {status === 'keys-changed' && (
          <p
            role="alert"
            className="mb-4 flex items-start gap-2 rounded-lg bg-yellow-100 px-3 py-2 text-sm text-yellow-800 dark:bg-yellow-900/40 dark:text-yellow-200"
          >
            <TriangleAlert size={16} className="mt-0.5 shrink-0" aria-hidden="true" />
            <span>{KEYS_CHANGED_TEXT}</span>
          </p>
        )}
        <div className="space-y-3">
          <CodeField label="Sizin anahtarınız" code={myCode} />
          <CodeField label={peerName + ' anahtarı'} code={peerCode} />
          {otherCodes.length > 0 && (
            <div>
              <div className="mb-1 text-xs font-medium text-gray-500 dark:text-gray-400">
                {OTHER_DEVICES_LABEL}
              </div>
              <ul className="space-y-1">
                {otherCodes.map((code, index) => (
                  <li
                    key={`${index}:${code}`}
                    className="break-words rounded-lg bg-gray-100 px-3 py-2 font-mono text-sm dark:bg-gray-900"
                  >
                    {code}
                  </li>
                ))}
              </ul>
            </div>
          )}
        </div>
        <div className="mt-6 flex justify-end">
          {verified ? (
            <button
              type="button"
              onClick={onRemoveVerification}
              className="rounded-lg bg-gray-200 px-4 py-2 text-sm font-medium hover:bg-gray-300 dark:bg-gray-700 dark:hover:bg-gray-600"
            >
              Doğrulamayı kaldır
            </button>
          ) : (
            <button
              type="button"
              onClick={onMarkVerified}
              disabled={!myCode || !peerCode}
              className="rounded-lg bg-emerald-600 px-4 py-2 text-sm font-medium text-white hover:bg-emerald-700 disabled:cursor-not-allowed disabled:opacity-50"
            >
              Doğrulandı olarak işaretle
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
