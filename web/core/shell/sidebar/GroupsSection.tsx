import { ChevronDown, ChevronRight, Plus } from 'lucide-react';
import { useState, type MouseEvent } from 'react';
import { Avatar } from '../../components/Avatar';
import { useAppStore, useShallow } from '../../store';
import type { GroupSummary } from '../../types';
import { openGroup } from './socialActions';

export function GroupsSection({
  onGroupMenu,
}: {
  onGroupMenu: (group: GroupSummary, event: MouseEvent) => void;
}) {
  const [open, setOpen] = useState(true);
  const { myGroups, selectedGroupId, setShowCreateGroupModal } = useAppStore(
    useShallow((state) => ({
      myGroups: state.myGroups,
      selectedGroupId: state.selectedGroupId,
      setShowCreateGroupModal: state.setShowCreateGroupModal,
    })),
  );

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
          onClick={() => setShowCreateGroupModal(true)}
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
              onClick={() => setShowCreateGroupModal(true)}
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
    </section>
  );
}
