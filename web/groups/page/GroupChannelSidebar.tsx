import { ArrowLeft, Home, LogOut, Settings, Users } from 'lucide-react';
import { Avatar } from '../../core/components/Avatar';
import { groupPath, groupRequest } from '../api';
import { refreshGroupLists } from '../groupActions';
import { ChannelTree } from '../structure/ChannelTree';
import { useGroupPage, type PanelTab } from './groupPage';

export interface GroupChannelSidebarProps {
  selectedChannelId: string | null;
  panel: PanelTab | null;
  unread: Record<string, number>;
  onOpenChannel: (id: string) => void;
  onHome: () => void;
}

/** Left column: header with the gear, "Ana Sayfa", the channel tree and the footer. */
export function GroupChannelSidebar(props: GroupChannelSidebarProps) {
  const page = useGroupPage();
  const { group, perms } = page;
  const showGear = perms.manageGroup === true || perms.createInvites === true;
  const gear = () => {
    if (props.panel) page.openPanel(null);
    else
      page.openPanel(perms.manageGroup ? 'settings' : perms.createInvites ? 'invites' : 'members');
  };
  const leave = async () => {
    try {
      await groupRequest('post', groupPath(group._id, 'leave'));
    } catch (error) {
      page.fail(error, 'Gruptan ayrılamadın');
      return;
    }
    page.backToList();
    await refreshGroupLists();
  };
  return (
    <aside
      className="flex w-60 shrink-0 flex-col border-r border-gray-200 bg-gray-50 dark:border-white/10 dark:bg-gray-900"
      data-testid="group-channel-sidebar"
    >
      <header className="flex items-center gap-2 border-b border-gray-200 p-2 dark:border-white/10">
        <button
          type="button"
          title="Gruplara dön"
          aria-label="Gruplara dön"
          onClick={page.backToList}
          className="rounded p-1 hover:bg-black/5 dark:hover:bg-white/10"
        >
          <ArrowLeft size={16} />
        </button>
        <Avatar name={group.groupName} image={group.groupImage} size={28} />
        <span className="min-w-0 flex-1 truncate font-semibold" data-testid="group-title">
          {group.groupName}
        </span>
        {showGear && (
          <button
            type="button"
            title="Grup Ayarları"
            aria-label="Grup Ayarları"
            aria-pressed={props.panel !== null}
            onClick={gear}
            className="rounded p-1 hover:bg-black/5 dark:hover:bg-white/10"
          >
            <Settings size={16} />
          </button>
        )}
      </header>
      <button
        type="button"
        onClick={props.onHome}
        className="m-2 flex items-center gap-2 rounded-lg px-2 py-1.5 text-sm hover:bg-black/5 dark:hover:bg-white/10"
      >
        <Home size={16} /> Ana Sayfa
      </button>
      <div className="min-h-0 flex-1 overflow-y-auto px-2">
        <ChannelTree
          selectedChannelId={props.selectedChannelId}
          unread={props.unread}
          onOpenChannel={props.onOpenChannel}
        />
      </div>
      <footer className="flex items-center justify-between border-t border-gray-200 p-2 text-sm dark:border-white/10">
        <button
          type="button"
          onClick={page.toggleMembers}
          className="flex items-center gap-1 rounded px-2 py-1 hover:bg-black/5 dark:hover:bg-white/10"
        >
          <Users size={14} /> {group.memberCount} Üye
        </button>
        {!page.isCreator && group.members.some((m) => m.memberID._id === page.ownId) && (
          <button
            type="button"
            onClick={() => void leave()}
            className="flex items-center gap-1 rounded px-2 py-1 text-red-500 hover:bg-red-500/10"
          >
            <LogOut size={14} /> Gruptan Ayrıl
          </button>
        )}
      </footer>
    </aside>
  );
}
