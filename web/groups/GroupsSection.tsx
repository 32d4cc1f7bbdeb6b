import {
  ChevronDown,
  ChevronRight,
  Link,
  LogOut,
  MessageSquare,
  Plus,
  Settings,
} from 'lucide-react';
import { useState, type MouseEvent } from 'react';
import { Avatar } from '../core/components/Avatar';
import { ConfirmModal, ContextMenu, type ContextMenuItem } from '../core/shell';
import { useAppStore } from '../core/store';
import { groupInviteLink, leaveGroup, openGroup } from './groupActions';
import { useGroupsStore } from './store';
import type { GroupSummary } from './types';

type GroupMenu = { x: number; y: number; items: ContextMenuItem[] } | null;

function openCreateGroupDialog(): void {
  useGroupsStore.getState().setShowCreateGroupModal(true);
}

/** The sidebar's groups, each with a menu on right-click. */
export function GroupsSection() {
  const [open, setOpen] = useState(true);
  const [menu, setMenu] = useState<GroupMenu>(null);
  const [leaving, setLeaving] = useState<GroupSummary | null>(null);
  const myGroups = useGroupsStore((state) => state.myGroups);
  const selectedGroupId = useAppStore((state) => state.selectedGroupId);

  const onGroupMenu = (group: GroupSummary, event: MouseEvent) => {
    const id = String(group._id);
    const items: ContextMenuItem[] = [
      { label: 'Grubu Aç', icon: <MessageSquare size={14} />, onClick: () => openGroup(id) },
      {
        label: 'Davet Bağlantısı Kopyala',
        icon: <Link size={14} />,
        onClick: () => {
          const link = groupInviteLink(useAppStore.getState().apiBaseUrl, id);
          void navigator.clipboard?.writeText(link).catch(() => undefined);
        },
      },
      {
        label: 'Bildirim Ayarları',
        icon: <Settings size={14} />,
        onClick: () => useAppStore.getState().setActivePage('settings'),
      },
      {
        label: 'Gruptan Ayrıl',
        icon: <LogOut size={14} />,
        danger: true,
        divider: true,
        onClick: () => setLeaving(group),
      },
    ];
    setMenu({ x: event.clientX, y: event.clientY, items });
  };

  return (
    <section aria-label="Gruplarım" className="px-2">
      <div className="flex items-center">
        <button
          type="button"
          aria-expanded={open}
          className="flex flex-1 items-center gap-1 px-1 py-1 text-xs font-semibold uppercase tracking-wide text-gray-500 hover:text-gray-800 dark:hover:text-gray-200"
          onClick={() => setOpen((value) => !value)}
        >
          {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
          Gruplarım ({myGroups.length})
        </button>
        <button
          type="button"
          title="Grup Oluştur"
          aria-label="Grup Oluştur"
          className="rounded p-1 text-gray-500 hover:bg-gray-200 dark:hover:bg-white/10"
          onClick={openCreateGroupDialog}
        >
          <Plus size={14} />
        </button>
      </div>
      {open &&
        (myGroups.length === 0 ? (
          <div className="px-2 py-2 text-xs text-gray-500">
            <p>Henüz gruba katılmadınız</p>
            <button
              type="button"
              className="mt-1 text-blue-500 hover:underline"
              onClick={openCreateGroupDialog}
            >
              + Grup oluştur
            </button>
          </div>
        ) : (
          myGroups.map((group) => (
            <button
              key={group._id}
              type="button"
              className={`flex w-full items-center gap-2 rounded-lg px-2 py-1.5 text-left ${
                selectedGroupId === String(group._id)
                  ? 'bg-blue-500/15'
                  : 'hover:bg-gray-100 dark:hover:bg-white/5'
              }`}
              onClick={() => openGroup(String(group._id))}
              onContextMenu={(event) => {
                event.preventDefault();
                onGroupMenu(group, event);
              }}
            >
              <Avatar name={group.groupName} image={group.groupImage} size={32} />
              <span className="min-w-0 flex-1">
                <span className="block truncate text-sm font-medium">{group.groupName}</span>
                <span className="block text-xs text-gray-500">{group.memberCount} üye</span>
              </span>
            </button>
          ))
        ))}
      {menu && (
        <ContextMenu x={menu.x} y={menu.y} items={menu.items} onClose={() => setMenu(null)} />
      )}
      <ConfirmModal
        open={leaving !== null}
        title="Gruptan ayrıl"
        message={`${leaving?.groupName ?? ''} grubundan ayrılmak istediğinize emin misiniz?`}
        confirmLabel="Ayrıl"
        danger
        onCancel={() => setLeaving(null)}
        onConfirm={() => {
          const group = leaving;
          setLeaving(null);
          if (group) void leaveGroup(String(group._id));
        }}
      />
    </section>
  );
}
