import { X } from 'lucide-react';
import { useEffect } from 'react';
import { createGroup } from '../groupActions';
import { useGroupsStore } from '../store';

/** "Yeni Grup Oluştur": name, description and whether anyone may find and join the group. */
export function CreateGroupModal() {
  const s = useGroupsStore();
  useEffect(() => {
    if (!s.showCreateGroupModal) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') useGroupsStore.getState().setShowCreateGroupModal(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [s.showCreateGroupModal]);
  if (!s.showCreateGroupModal) return null;
  const close = () => s.setShowCreateGroupModal(false);
  const disabled = s.createGroupLoading || s.newGroupName.trim() === '';
  return (
    <div
      className="fixed inset-0 z-[800] flex items-center justify-center bg-black/60"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close();
      }}
    >
      <form
        role="dialog"
        aria-modal="true"
        aria-label="Yeni Grup Oluştur"
        className="w-full max-w-md space-y-4 rounded-xl bg-white p-6 shadow-2xl dark:bg-gray-800"
        onSubmit={(e) => {
          e.preventDefault();
          if (!disabled) void createGroup();
        }}
      >
        <div className="flex items-center justify-between">
          <h2 className="text-lg font-semibold">Yeni Grup Oluştur</h2>
          <button type="button" aria-label="Kapat" onClick={close}>
            <X size={18} />
          </button>
        </div>
        <label className="block text-sm">
          Grup Adı *
          <input
            autoFocus
            maxLength={100}
            value={s.newGroupName}
            placeholder="Grubun adını girin..."
            onChange={(e) => s.setNewGroupName(e.target.value)}
            className="mt-1 w-full rounded-lg bg-gray-100 px-3 py-2 outline-none dark:bg-white/5"
          />
        </label>
        <label className="block text-sm">
          Açıklama
          <textarea
            rows={3}
            maxLength={500}
            value={s.newGroupDescription}
            placeholder="Grup hakkında kısa bir açıklama..."
            onChange={(e) => s.setNewGroupDescription(e.target.value)}
            className="mt-1 w-full rounded-lg bg-gray-100 px-3 py-2 outline-none dark:bg-white/5"
          />
        </label>
        <label className="flex items-center justify-between gap-3 text-sm">
          <span>
            <span className="block font-medium">Herkese Açık Grup</span>
            <span className="block text-xs text-gray-500">
              Herkes arama yaparak bulabilir ve katılabilir
            </span>
          </span>
          <input
            type="checkbox"
            role="switch"
            checked={s.newGroupIsOpen}
            onChange={(e) => s.setNewGroupIsOpen(e.target.checked)}
          />
        </label>
        <div className="flex justify-end gap-2">
          <button type="button" className="rounded-lg px-4 py-2 text-sm" onClick={close}>
            İptal
          </button>
          <button
            type="submit"
            disabled={disabled}
            className="rounded-lg bg-blue-600 px-4 py-2 text-sm text-white disabled:opacity-50"
          >
            {s.createGroupLoading ? 'Oluşturuluyor...' : 'Oluştur'}
          </button>
        </div>
      </form>
    </div>
  );
}
