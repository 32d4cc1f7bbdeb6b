import { useState } from 'react';
import { Avatar } from '../../core/components/Avatar';
import { dialogFailure } from '../api';
import type { CategoryMemberOverride, GroupCategory } from '../model';
import { useGroupPage } from '../page/groupPage';
import { DialogFooter, Modal, Switch, Tabs, TextField } from './Modal';
import { categoryPropertiesPermissions, withMemberOverride } from './permissionBodies';
import { structureApi } from './structureApi';
import { byPosition } from './tree';

type Selected = { kind: 'role' | 'member'; id: string } | null;

/**
 * A category's name and who may see it, per role and per member. Saving sends only the roles
 * with a stored or changed value: a role never set stays inherited.
 */
export function CategoryPropertiesModal({
  category,
  onClose,
}: {
  category: GroupCategory;
  onClose: () => void;
}) {
  const page = useGroupPage();
  const roles = byPosition(page.group.roles, 999);
  const [tab, setTab] = useState<'general' | 'perms'>('general');
  const [name, setName] = useState(category.categoryName);
  const [roleEdits, setRoleEdits] = useState<Record<string, boolean>>({});
  const [members, setMembers] = useState<CategoryMemberOverride[]>(category.memberOverrides);
  const [selected, setSelected] = useState<Selected>(
    roles[0] ? { kind: 'role', id: roles[0]._id } : null,
  );
  const [searching, setSearching] = useState(false);
  const [query, setQuery] = useState('');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');

  const roleCanView = (roleId: string) =>
    roleEdits[roleId] ?? category.permissions.find((p) => p.roleId === roleId)?.canView ?? true;
  const memberName = (userId: string) =>
    page.group.members.find((m) => m.memberID._id === userId)?.memberID.name ?? userId;
  const candidates = page.group.members
    .filter((m) => !members.some((o) => o.userId === m.memberID._id))
    .filter((m) =>
      (m.nickname ?? m.memberID.name)
        .toLocaleLowerCase('tr')
        .includes(query.toLocaleLowerCase('tr')),
    )
    .slice(0, 8);

  const save = async () => {
    setSaving(true);
    setError('');
    try {
      await structureApi.updateCategory(page.group._id, category._id, {
        categoryName: name.trim(),
        permissions: categoryPropertiesPermissions(category.permissions, roleEdits),
        memberOverrides: members,
      });
    } catch (e) {
      setError(dialogFailure(e));
      setSaving(false);
      return;
    }
    await page.reload();
    onClose();
  };

  const selectedRole =
    selected?.kind === 'role' ? roles.find((r) => r._id === selected.id) : undefined;
  const selectedMember =
    selected?.kind === 'member' ? members.find((m) => m.userId === selected.id) : undefined;

  return (
    <Modal title={category.categoryName} onClose={onClose} wide>
      <Tabs
        tabs={[
          ['general', 'Genel'],
          ['perms', 'İzinler'],
        ]}
        value={tab}
        onChange={setTab}
      />
      {tab === 'general' ? (
        <TextField label="Kategori Adı" maxLength={50} value={name} onChange={setName} />
      ) : (
        <div className="flex gap-4">
          <div className="w-48 shrink-0 space-y-1 text-sm">
            <div className="font-semibold">Roller</div>
            {roles.length === 0 && <p className="text-gray-500">Henüz rol yok</p>}
            {roles.map((role) => (
              <button
                key={role._id}
                type="button"
                onClick={() => setSelected({ kind: 'role', id: role._id })}
                className={`flex w-full items-center justify-between rounded px-2 py-1 ${selected?.id === role._id ? 'bg-blue-600/20' : ''}`}
              >
                <span style={{ color: role.roleColor ?? '#99AAB5' }}>{role.roleName}</span>
                {!roleCanView(role._id) && <span aria-label="göremez">×</span>}
              </button>
            ))}
            {members.length > 0 && <div className="pt-2 font-semibold">Üyeler</div>}
            {members.map((o) => (
              <button
                key={o.userId}
                type="button"
                onClick={() => setSelected({ kind: 'member', id: o.userId })}
                className={`flex w-full items-center justify-between rounded px-2 py-1 ${selected?.id === o.userId ? 'bg-blue-600/20' : ''}`}
              >
                <span>{memberName(o.userId)}</span>
                {o.canView === false && <span aria-label="göremez">×</span>}
              </button>
            ))}
            <button
              type="button"
              className="pt-2 text-xs text-blue-500"
              onClick={() => setSearching((v) => !v)}
            >
              + Üye override
            </button>
            {searching && (
              <div>
                <input
                  autoFocus
                  value={query}
                  placeholder="Üye ara..."
                  onChange={(e) => setQuery(e.target.value)}
                  className="w-full rounded bg-gray-100 px-2 py-1 dark:bg-white/5"
                />
                {candidates.map((m) => (
                  <button
                    key={m.memberID._id}
                    type="button"
                    className="block w-full truncate px-2 py-1 text-left hover:bg-black/5"
                    onClick={() => {
                      setMembers((list) => withMemberOverride(list, m.memberID._id, true));
                      setSelected({ kind: 'member', id: m.memberID._id });
                      setSearching(false);
                      setQuery('');
                    }}
                  >
                    {m.nickname ?? m.memberID.name}
                  </button>
                ))}
              </div>
            )}
          </div>
          <div className="min-w-0 flex-1 text-sm">
            {selectedRole ? (
              <>
                <div
                  className="font-semibold"
                  style={{ color: selectedRole.roleColor ?? '#99AAB5' }}
                >
                  @{selectedRole.roleName}
                </div>
                <div className="mb-2 text-xs text-gray-500">Rol İzinleri</div>
                <div className="font-medium">Kategori İzinleri</div>
                <Switch
                  label="Kategoriyi Gör"
                  hint="Bu kategori ve altındaki kanalları görme"
                  checked={roleCanView(selectedRole._id)}
                  onChange={(v) => setRoleEdits((e) => ({ ...e, [selectedRole._id]: v }))}
                />
                <p className="text-xs text-gray-500">
                  Bu ayar "{selectedRole.roleName}" rolüne sahip tüm üyeleri etkiler.
                </p>
              </>
            ) : selectedMember ? (
              <>
                <div className="flex items-center gap-2">
                  <Avatar name={memberName(selectedMember.userId)} size={28} />
                  <span className="font-semibold">{memberName(selectedMember.userId)}</span>
                  <button
                    type="button"
                    title="Geçersiz kılmayı kaldır"
                    aria-label="Geçersiz kılmayı kaldır"
                    className="ml-auto text-red-500"
                    onClick={() => {
                      setMembers((list) => withMemberOverride(list, selectedMember.userId, null));
                      setSelected(null);
                    }}
                  >
                    ×
                  </button>
                </div>
                <div className="mb-2 text-xs text-gray-500">Üye Geçersiz Kılması</div>
                <div className="font-medium">Kategori İzinleri</div>
                <Switch
                  label="Kategoriyi Gör"
                  hint="Bu kategori ve altındaki kanalları görme"
                  checked={selectedMember.canView !== false}
                  onChange={(v) =>
                    setMembers((list) =>
                      list.map((o) =>
                        o.userId === selectedMember.userId ? { ...o, canView: v } : o,
                      ),
                    )
                  }
                />
                <p className="text-xs text-gray-500">
                  Bu ayar yalnızca bu üyeyi etkiler ve rol izinlerini geçersiz kılar.
                </p>
              </>
            ) : (
              <p className="text-gray-500">Sol taraftan bir rol veya üye seçin</p>
            )}
          </div>
        </div>
      )}
      <DialogFooter
        error={error}
        saving={saving}
        disabled={!name.trim()}
        onCancel={onClose}
        onSave={() => void save()}
      />
    </Modal>
  );
}
