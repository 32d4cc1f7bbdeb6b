import { ChevronDown, ChevronRight, Phone, Video } from 'lucide-react';
import { useState, type MouseEvent } from 'react';
import { Avatar } from '../../components/Avatar';
import { formatLastSeen } from '../../presence';
import { useAppStore, useShallow } from '../../store';
import type { FriendEntry } from '../../types';
import { openConversation, requestCall } from './socialActions';

export interface FriendsSectionProps {
  onFriendMenu: (friend: FriendEntry, event: MouseEvent) => void;
}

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

export function FriendsSection({ onFriendMenu }: FriendsSectionProps) {
  const [open, setOpen] = useState(true);
  const { friends, onlineUsers, viewingUserId, activePage, selectedFriendId } = useAppStore(
    useShallow((state) => ({
      friends: state.friends,
      onlineUsers: state.onlineUsers,
      viewingUserId: state.viewingUserId,
      activePage: state.activePage,
      selectedFriendId: state.selectedFriend ? String(state.selectedFriend.id) : null,
    })),
  );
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
    </section>
  );
}
