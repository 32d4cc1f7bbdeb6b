import { DndContext, type DragEndEvent } from '@dnd-kit/core';
import { SortableContext, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { Trash2 } from 'lucide-react';
import { useState } from 'react';
import { PERMISSION_FLAGS, type GroupRole, type PermissionFlag, type Permissions } from '../model';
import { useGroupPage } from '../page/groupPage';
import { collisionByTag, dragAccessibility, useGroupSensors } from './dnd';
import { Switch } from './Modal';
import { SortableRow } from './SortableRow';
import { structureApi } from './structureApi';
import { byPosition } from './tree';

const LABELS: Record<PermissionFlag, string> = {
  manageGroup: 'Grubu Yönet',
  manageChannels: 'Kanalları Yönet',
  manageRoles: 'Rolleri Yönet',
  manageMembers: 'Üyeleri Yönet',
  kickMembers: 'Üye At',
  banMembers: 'Üye Yasakla',
  manageMessages: 'Mesajları Yönet',
  pinMessages: 'Mesaj Sabitle',
  sendMessages: 'Mesaj Gönder',
  attachFiles: 'Dosya Ekle',
  addReactions: 'Tepki Ekle',
  useVoice: 'Ses Kullan',
  createPosts: 'Gönderi Oluştur',
  createStories: 'Hikaye Oluştur',
  createInvites: 'Davet Oluştur',
  mentionEveryone: 'Herkesi Etiketle',
};

const FLAG_GROUPS: [string, PermissionFlag[]][] = [
  ['Genel İzinler', PERMISSION_FLAGS.slice(0, 4)],
  ['Moderasyon', PERMISSION_FLAGS.slice(4, 8)],
  ['İçerik', PERMISSION_FLAGS.slice(8)],
];

const isEveryone = (role: GroupRole) => role.roleName === 'everyone';
const roleDrag = { tag: 'role', accepts: ['role'] };

interface Draft {
  roleId: string;
  roleName: string;
  roleColor: string;
  permissions: Permissions;
  dirty: boolean;
}

const draftOf = (role: GroupRole): Draft => ({
  roleId: role._id,
  roleName: role.roleName,
  roleColor: role.roleColor ?? '#99AAB5',
  permissions: { ...role.permissions },
  dirty: false,
});

/** "Roller": the ranked roles, dragged to reorder, and the editor of the selected one. */
export function RolesTab() {
  const page = useGroupPage();
  const g = page.group._id;
  const roles = byPosition(page.group.roles);
  const sensors = useGroupSensors();
  const [draft, setDraft] = useState<Draft | null>(null);
  const [adding, setAdding] = useState(false);
  const [newName, setNewName] = useState('');
  const [newColor, setNewColor] = useState('#5865F2');
  const selected = draft ? roles.find((r) => r._id === draft.roleId) : undefined;

  const save = (d: Draft) =>
    page.act(
      () =>
        structureApi.updateRole(g, d.roleId, {
          roleName: d.roleName,
          roleColor: d.roleColor,
          permissions: d.permissions,
        }),
      'Rol güncellenemedi',
    );

  const select = async (role: GroupRole) => {
    // Unsaved changes of the role being left are saved first.
    if (draft?.dirty && draft.roleId !== role._id && !(await save(draft))) return;
    setDraft(draftOf(role));
  };

  const onDragEnd = ({ active, over }: DragEndEvent) => {
    if (!over) return;
    const from = roles.findIndex((r) => r._id === active.id);
    const to = roles.findIndex((r) => r._id === over.id);
    if (from < 0 || to < 0 || from === to) return;
    void page.quietly(() => structureApi.updateRole(g, String(active.id), { position: to }));
  };

  const change = (patch: Partial<Draft>) =>
    setDraft((d) => (d ? { ...d, ...patch, dirty: true } : d));

  return (
    <div className="flex gap-4" data-testid="roles-tab">
      <div className="w-60 shrink-0 text-sm">
        <div className="mb-1 flex items-center justify-between font-semibold">
          Roller
          <button type="button" className="text-xs text-blue-500" onClick={() => setAdding(true)}>
            + Rol Ekle
          </button>
        </div>
        {adding && (
          <div className="mb-2 space-y-1 rounded bg-black/5 p-2 dark:bg-white/5">
            <input
              autoFocus
              maxLength={50}
              value={newName}
              placeholder="Rol adı"
              onChange={(e) => setNewName(e.target.value)}
              className="w-full rounded bg-white px-2 py-1 dark:bg-gray-900"
            />
            <input
              type="color"
              aria-label="Rol rengi"
              value={newColor}
              onChange={(e) => setNewColor(e.target.value)}
            />
            <button
              type="button"
              disabled={!newName.trim()}
              className="ml-2 rounded bg-blue-600 px-2 py-0.5 text-xs text-white disabled:opacity-50"
              onClick={() => {
                setAdding(false);
                const name = newName;
                setNewName('');
                void page.act(
                  () => structureApi.createRole(g, name, newColor),
                  'Rol oluşturulamadı',
                );
              }}
            >
              Oluştur
            </button>
          </div>
        )}
        <DndContext
          sensors={sensors}
          collisionDetection={collisionByTag}
          onDragEnd={onDragEnd}
          accessibility={dragAccessibility}
        >
          <SortableContext items={roles.map((r) => r._id)} strategy={verticalListSortingStrategy}>
            {roles.map((role) => (
              <SortableRow
                key={role._id}
                id={role._id}
                handle={!isEveryone(role)}
                data={roleDrag}
                testId="role-row"
              >
                <button
                  type="button"
                  onClick={() => void select(role)}
                  className={`flex min-w-0 flex-1 items-center gap-2 rounded px-1.5 py-1 text-left ${draft?.roleId === role._id ? 'bg-blue-600/20' : ''}`}
                >
                  <span
                    className="h-2.5 w-2.5 rounded-full"
                    style={{ background: role.roleColor ?? '#99AAB5' }}
                  />
                  <span className="truncate">{role.roleName}</span>
                </button>
                {!isEveryone(role) && (
                  <button
                    type="button"
                    title="Sil"
                    aria-label={`${role.roleName} sil`}
                    onClick={() =>
                      void page.act(() => structureApi.deleteRole(g, role._id), 'Rol silinemedi')
                    }
                  >
                    <Trash2 size={12} />
                  </button>
                )}
              </SortableRow>
            ))}
          </SortableContext>
        </DndContext>
      </div>
      <div className="min-w-0 flex-1 rounded-lg bg-gray-50 p-4 text-sm dark:bg-white/5">
        {draft && selected ? (
          <div data-testid="role-editor">
            <div className="flex items-center gap-2">
              <span className="h-4 w-4 rounded-full" style={{ background: draft.roleColor }} />
              <span className="font-semibold">{draft.roleName}</span>
              <span className="text-gray-500">Rol Düzenleyici</span>
              {draft.dirty && (
                <span className="text-xs text-yellow-600">Kaydedilmemiş değişiklik</span>
              )}
            </div>
            <h4 className="mt-3 font-semibold">Rol Bilgileri</h4>
            <input
              aria-label="Rol adı"
              placeholder="Rol adı"
              maxLength={50}
              value={draft.roleName}
              onChange={(e) => change({ roleName: e.target.value })}
              className="mt-1 w-full rounded bg-white px-2 py-1 dark:bg-gray-900"
            />
            <div className="mt-1 flex items-center gap-2">
              <input
                type="color"
                aria-label="Renk"
                value={draft.roleColor}
                onChange={(e) => change({ roleColor: e.target.value })}
              />
              <span className="font-mono text-xs">{draft.roleColor}</span>
            </div>
            {FLAG_GROUPS.map(([title, flags]) => (
              <div key={title} className="mt-3">
                <h4 className="font-semibold">{title}</h4>
                {flags.map((flag) => (
                  <Switch
                    key={flag}
                    label={LABELS[flag]}
                    checked={draft.permissions[flag] === true}
                    onChange={(v) => change({ permissions: { ...draft.permissions, [flag]: v } })}
                  />
                ))}
              </div>
            ))}
            <div className="mt-3 flex gap-2">
              <button
                type="button"
                disabled={!draft.dirty}
                className="rounded bg-blue-600 px-3 py-1.5 text-white disabled:opacity-50"
                onClick={() =>
                  void save(draft).then(
                    (ok) => ok && setDraft((d) => (d ? { ...d, dirty: false } : d)),
                  )
                }
              >
                Kaydet
              </button>
              {!isEveryone(selected) && (
                <button
                  type="button"
                  className="rounded bg-red-600 px-3 py-1.5 text-white"
                  onClick={() => {
                    setDraft(null);
                    void page.act(() => structureApi.deleteRole(g, selected._id), 'Rol silinemedi');
                  }}
                >
                  Rolü Sil
                </button>
              )}
            </div>
          </div>
        ) : (
          <>
            <h3 className="font-semibold">Rol Düzenleyici</h3>
            <p className="text-gray-500">Düzenlemek için soldaki listeden bir rol seçin</p>
          </>
        )}
      </div>
    </div>
  );
}
