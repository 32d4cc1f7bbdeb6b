import { Check, Loader2 } from 'lucide-react';
import { useState } from 'react';
import { showTitledToast } from '../../core/shell';
import { dialogFailure } from '../api';
import type { GroupMember } from '../model';
import { useGroupPage } from '../page/groupPage';
import { structureApi } from './structureApi';
import { byPosition } from './tree';

/** "Rolleri Yönet": a click adds or removes a role; the default role cannot be taken away. */
export function RoleAssignMenu({ member, onBack }: { member: GroupMember; onBack: () => void }) {
  const page = useGroupPage();
  const [busy, setBusy] = useState<string | null>(null);
  const roles = byPosition(page.group.roles, 999);
  const click = async (roleId: string, isDefault: boolean) => {
    const has = member.roles.includes(roleId);
    if (has && isDefault) {
      showTitledToast('Rol', 'Varsayılan rol kaldırılamaz.', { kind: 'error' });
      return;
    }
    setBusy(roleId);
    try {
      await structureApi.assignRole(page.group._id, member.memberID._id, roleId, !has);
      await page.reload();
    } catch (error) {
      showTitledToast('Rol', dialogFailure(error, 'İşlem yapılamadı'), { kind: 'error' });
    } finally {
      setBusy(null);
    }
  };
  return (
    <div className="w-56 text-sm" data-testid="role-assign">
      <button type="button" className="mb-1 text-xs text-blue-500" onClick={onBack}>
        Geri
      </button>
      <div className="mb-1 font-semibold">Roller</div>
      {roles.map((role) => (
        <button
          key={role._id}
          type="button"
          disabled={busy !== null}
          onClick={() => void click(role._id, role.isDefault)}
          className="flex w-full items-center gap-2 rounded px-2 py-1 text-left hover:bg-black/5 disabled:opacity-60 dark:hover:bg-white/10"
        >
          <span
            className="h-2.5 w-2.5 rounded-full"
            style={{ background: role.roleColor ?? '#99AAB5' }}
          />
          <span className="flex-1">{role.roleName}</span>
          {busy === role._id ? (
            <Loader2 size={12} className="animate-spin" />
          ) : (
            member.roles.includes(role._id) && <Check size={12} aria-label="var" />
          )}
        </button>
      ))}
      <p className="mt-1 text-xs text-gray-500">
        Tıkla: rol ekle veya kaldır. Varsayılan rol kaldırılamaz.
      </p>
    </div>
  );
}
