/**
 * "Kanal Taşınıyor": a channel dropped into another section. Syncing clears the channel's own
 * overrides so the new category's apply; keeping leaves them.
 */
export function MoveChannelDialog({
  keepText,
  onChoose,
  onCancel,
}: {
  keepText: string;
  onChoose: (sync: boolean) => void;
  onCancel: () => void;
}) {
  return (
    <div
      className="fixed inset-0 z-[900] flex items-center justify-center bg-black/60"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onCancel();
      }}
      onKeyDown={(e) => {
        if (e.key === 'Escape') onCancel();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Kanal Taşınıyor"
        className="w-full max-w-md space-y-3 rounded-xl bg-white p-6 dark:bg-gray-800"
      >
        <h2 className="text-lg font-semibold">Kanal Taşınıyor</h2>
        <p className="text-sm text-gray-500">
          Bu kanalı farklı bir kategoriye taşıyorsunuz. İzinleri nasıl yönetmek istersiniz?
        </p>
        <button
          type="button"
          autoFocus
          className="block w-full rounded-lg bg-blue-600 p-3 text-left text-white"
          onClick={() => onChoose(true)}
        >
          <span className="block font-medium">Kategori ile senkronize et</span>
          <span className="block text-xs opacity-80">
            Kanal izinleri temizlenir, yeni kategorinin izinleri kullanılır
          </span>
        </button>
        <button
          type="button"
          className="block w-full rounded-lg bg-gray-100 p-3 text-left dark:bg-white/10"
          onClick={() => onChoose(false)}
        >
          <span className="block font-medium">Mevcut izinleri koru</span>
          <span className="block text-xs opacity-80">{keepText}</span>
        </button>
        <button type="button" className="w-full rounded-lg p-2 text-sm" onClick={onCancel}>
          İptal
        </button>
      </div>
    </div>
  );
}
