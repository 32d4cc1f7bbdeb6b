import {
  Ban,
  Eye,
  Link,
  LogOut,
  MessageSquare,
  Phone,
  Settings,
  UserMinus,
  Video,
} from 'lucide-react';
import { useEffect, useState, type MouseEvent } from 'react';
import { publicAsset } from '../../publicAsset';
import {
  blockUserQuestion,
  confirmationModalProps,
  removeFriendQuestion,
  type Confirmation,
} from '../../../social/friendActions';
import { useUnseenRequests } from '../../../social/useUnseenRequests';
import { ensureInboxStorageKey, useAppStore } from '../../store';
import { userIdOf, type FriendEntry, type GroupSummary } from '../../types';
import { ConfirmModal } from '../ConfirmModal';
import { ContextMenu, type ContextMenuItem } from '../ContextMenu';
import { openUserProfileInApp } from '../navigation';
import { badgeText, PAGES } from '../pages';
import { FriendsSection } from './FriendsSection';
import { GroupsSection } from './GroupsSection';
import {
  blockUser,
  groupInviteLink,
  leaveGroup,
  openConversation,
  openGroup,
  removeFriend,
  requestCall,
} from './socialActions';
import { UserPanel } from './UserPanel';

type OpenMenu =
  { kind: 'context'; x: number; y: number; items: ContextMenuItem[] } | { kind: 'user' } | null;

function NavButtons({ unseen }: { unseen: number }) {
  const activePage = useAppStore((state) => state.activePage);
  return (
    <nav aria-label="Sayfalar" className="space-y-0.5 px-2">
      {PAGES.map(({ id, label, icon: Icon }) => {
        const active = activePage === id;
        return (
          <button
            key={id}
            type="button"
            data-page={id}
            aria-current={active ? 'page' : undefined}
            className={`flex w-full items-center gap-3 rounded-lg px-3 py-2 text-sm font-medium ${
              active
                ? 'bg-blue-600 text-white'
                : 'text-gray-700 hover:bg-gray-100 dark:text-gray-300 dark:hover:bg-white/5'
            }`}
            onClick={() => {
              const state = useAppStore.getState();
              if (id === 'messages') state.setSelectedFriend(null);
              if (id === 'groups') state.setSelectedGroupId(null);
              state.setActivePage(id);
            }}
          >
            <Icon size={18} aria-hidden="true" />
            <span className="flex-1 text-left">{label}</span>
            {id === 'profile' && unseen > 0 && (
              <span
                data-testid="profile-badge"
                className="rounded-full bg-red-500 px-1.5 text-xs font-semibold text-white"
              >
                {badgeText(unseen)}
              </span>
            )}
          </button>
        );
      })}
    </nav>
  );
}

export function Sidebar() {
  const [menu, setMenu] = useState<OpenMenu>(null);
  const [confirmation, setConfirmation] = useState<Confirmation | null>(null);
  const userId = useAppStore((state) => userIdOf(state.user));
  const unseen = useUnseenRequests();

  useEffect(() => {
    if (!userId) return;
    ensureInboxStorageKey(userId);
    useAppStore.getState().bumpInbox();
  }, [userId]);

  const ask = (confirm: Confirmation) => setConfirmation(confirm);

  const friendMenu = (friend: FriendEntry, event: MouseEvent) => {
    const id = String(friend.id);
    setMenu({
      kind: 'context',
      x: event.clientX,
      y: event.clientY,
      items: [
        {
          label: 'Mesaj Gönder',
          icon: <MessageSquare size={14} />,
          onClick: () => openConversation(friend),
        },
        {
          label: 'Sesli Ara',
          icon: <Phone size={14} />,
          onClick: () => requestCall(friend, false),
        },
        {
          label: 'Görüntülü Ara',
          icon: <Video size={14} />,
          onClick: () => requestCall(friend, true),
        },
        {
          label: 'Profili Görüntüle',
          icon: <Eye size={14} />,
          onClick: () => openUserProfileInApp(id),
        },
        {
          label: 'Arkadaşlıktan Çıkar',
          icon: <UserMinus size={14} />,
          danger: true,
          onClick: () => ask(removeFriendQuestion(friend.name, () => void removeFriend(id))),
        },
        {
          label: 'Engelle',
          icon: <Ban size={14} />,
          danger: true,
          divider: true,
          onClick: () => ask(blockUserQuestion(friend.name, () => void blockUser(id))),
        },
      ],
    });
  };

  const groupMenu = (group: GroupSummary, event: MouseEvent) => {
    const id = String(group._id);
    setMenu({
      kind: 'context',
      x: event.clientX,
      y: event.clientY,
      items: [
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
          onClick: () =>
            ask({
              title: 'Gruptan ayrıl',
              message: `${group.groupName} grubundan ayrılmak istediğinize emin misiniz?`,
              confirmLabel: 'Ayrıl',
              run: () => void leaveGroup(id),
            }),
        },
      ],
    });
  };

  return (
    <aside
      data-testid="sidebar"
      className="flex w-64 shrink-0 flex-col border-r border-gray-200 bg-white dark:border-white/10 dark:bg-surface-raised"
    >
      <div className="flex items-center gap-2 px-4 py-4">
        <img src={publicAsset('logo.png')} alt="" width={32} height={32} className="rounded-lg" />
        <span className="text-lg font-bold tracking-tight">Velmora</span>
      </div>
      <div className="min-h-0 flex-1 space-y-3 overflow-y-auto pb-3">
        <NavButtons unseen={unseen} />
        <FriendsSection onFriendMenu={friendMenu} />
        <GroupsSection onGroupMenu={groupMenu} />
      </div>
      <UserPanel
        menuOpen={menu?.kind === 'user'}
        onMenuOpen={() => setMenu({ kind: 'user' })}
        onMenuClose={() => setMenu((current) => (current?.kind === 'user' ? null : current))}
      />
      {menu?.kind === 'context' && (
        <ContextMenu x={menu.x} y={menu.y} items={menu.items} onClose={() => setMenu(null)} />
      )}
      <ConfirmModal {...confirmationModalProps(confirmation, () => setConfirmation(null))} />
    </aside>
  );
}
