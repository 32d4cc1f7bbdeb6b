import {
  Ban,
  ChevronDown,
  ChevronRight,
  Eye,
  MessageSquare,
  Phone,
  UserMinus,
  Video,
} from 'lucide-react';
import { useEffect, useState, type MouseEvent } from 'react';
import { Avatar } from '../core/components/Avatar';
import { formatLastSeen } from '../core/presence';
import {
  ConfirmModal,
  ContextMenu,
  openUserProfileInApp,
  type ContextMenuItem,
} from '../core/shell';
import { useAppStore, useShallow } from '../core/store';
import { userIdOf } from '../core/wire';
import {
  blockUserQuestion,
  confirmationModalProps,
  endFriendship,
  openConversation,
  removeFriendQuestion,
  requestCall,
  type Confirmation,
} from './friendActions';
import { useSocialStore } from './store';
import type { FriendEntry } from './types';

type FriendMenu = { x: number; y: number; items: ContextMenuItem[] } | null;

function FriendRow({
  friend,
  online,
  highlighted,
  onMenu,
}: {
  friend: FriendEntry;
  online: boolean;
  highlighted: boolean;
  onMenu: (event: MouseEvent) => void;
}) {
  return (
    <div
      role="button"
      tabIndex={0}
      data-testid="sidebar-friend"
      data-user-id={friend.id}
      className={`group flex cursor-pointer items-center gap-2 rounded-lg px-2 py-1.5 ${
        highlighted ? 'bg-blue-500/15' : 'hover:bg-gray-100 dark:hover:bg-white/5'
      }`}
      onClick={() => openConversation(friend)}
      onKeyDown={(event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          openConversation(friend);
        }
      }}
      onContextMenu={(event) => {
        event.preventDefault();
        onMenu(event);
      }}
    >
      <div className="relative shrink-0">
        <Avatar name={friend.name} image={friend.profileImage} size={30} />
        <span
          className={`absolute -bottom-0.5 -right-0.5 h-2.5 w-2.5 rounded-full border-2 border-white dark:border-surface-raised ${
            online ? 'bg-green-500' : 'bg-gray-400'
          }`}
          aria-hidden="true"
        />
      </div>
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm font-medium">{friend.name}</div>
        <div className="truncate text-xs text-gray-500 dark:text-gray-400">
          {formatLastSeen(friend.lastSeen, online)}
        </div>
      </div>
      <div className="hidden shrink-0 gap-1 group-hover:flex">
        <button
          type="button"
          title="Sesli Ara"
          aria-label="Sesli Ara"
          className="rounded p-1 hover:bg-gray-200 dark:hover:bg-white/10"
          onClick={(event) => {
            event.stopPropagation();
            requestCall(friend, false);
          }}
        >
          <Phone size={14} />
        </button>
        <button
          type="button"
          title="Görüntülü Ara"
          aria-label="Görüntülü Ara"
          className="rounded p-1 hover:bg-gray-200 dark:hover:bg-white/10"
          onClick={(event) => {
            event.stopPropagation();
            requestCall(friend, true);
          }}
        >
          <Video size={14} />
        </button>
      </div>
    </div>
  );
}

function friendMenuItems(
  friend: FriendEntry,
  ask: (confirmation: Confirmation) => void,
): ContextMenuItem[] {
  const id = String(friend.id);
  return [
    {
      label: 'Mesaj Gönder',
      icon: <MessageSquare size={14} />,
      onClick: () => openConversation(friend),
    },
    { label: 'Sesli Ara', icon: <Phone size={14} />, onClick: () => requestCall(friend, false) },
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
      onClick: () => ask(removeFriendQuestion(friend.name, () => void endFriendship('remove', id))),
    },
    {
      label: 'Engelle',
      icon: <Ban size={14} />,
      danger: true,
      divider: true,
      onClick: () => ask(blockUserQuestion(friend.name, () => void endFriendship('block', id))),
    },
  ];
}

/** The sidebar's friends: online first, each with call buttons and a menu on right-click. */
export function FriendsSection() {
  const [open, setOpen] = useState(true);
  const [menu, setMenu] = useState<FriendMenu>(null);
  const [confirmation, setConfirmation] = useState<Confirmation | null>(null);
  const friends = useSocialStore((state) => state.friends);
  const userId = useAppStore((state) => userIdOf(state.user));
  const { onlineUsers, viewingUserId, activePage, selectedFriendId } = useAppStore(
    useShallow((state) => ({
      onlineUsers: state.onlineUsers,
      viewingUserId: state.viewingUserId,
      activePage: state.activePage,
      selectedFriendId: state.selectedFriend ? String(state.selectedFriend.id) : null,
    })),
  );
  // The unseen-request badge needs the marker as soon as the user is known.
  useEffect(() => {
    if (userId) useSocialStore.getState().refreshUnseen();
  }, [userId]);

  const onFriendMenu = (friend: FriendEntry, event: MouseEvent) =>
    setMenu({
      x: event.clientX,
      y: event.clientY,
      items: friendMenuItems(friend, setConfirmation),
    });

  const isOnline = (friend: FriendEntry) => onlineUsers.includes(String(friend.id));
  const online = friends.filter(isOnline);
  const offline = friends.filter((friend) => !isOnline(friend));
  const highlighted = (friend: FriendEntry) =>
    viewingUserId === String(friend.id) ||
    (activePage === 'messages' && selectedFriendId === String(friend.id));

  const group = (title: string, list: FriendEntry[], areOnline: boolean) =>
    list.length > 0 && (
      <div>
        <div className="px-2 pb-1 pt-2 text-[11px] font-semibold uppercase tracking-wide text-gray-500">
          {title} — {list.length}
        </div>
        {list.map((friend) => (
          <FriendRow
            key={friend.id}
            friend={friend}
            online={areOnline}
            highlighted={highlighted(friend)}
            onMenu={(event) => onFriendMenu(friend, event)}
          />
        ))}
      </div>
    );

  return (
    <section aria-label="Arkadaşlar" className="px-2">
      <button
        type="button"
        aria-expanded={open}
        className="flex w-full items-center gap-1 px-1 py-1 text-xs font-semibold uppercase tracking-wide text-gray-500 hover:text-gray-800 dark:hover:text-gray-200"
        onClick={() => setOpen((value) => !value)}
      >
        {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
        Arkadaşlar ({friends.length})
      </button>
      {open &&
        (friends.length === 0 ? (
          <p className="px-2 py-2 text-xs text-gray-500">Henüz arkadaşınız yok</p>
        ) : (
          <>
            {group('Çevrimiçi', online, true)}
            {group('Çevrimdışı', offline, false)}
          </>
        ))}
      {menu && (
        <ContextMenu x={menu.x} y={menu.y} items={menu.items} onClose={() => setMenu(null)} />
      )}
      <ConfirmModal {...confirmationModalProps(confirmation, () => setConfirmation(null))} />
    </section>
  );
}
