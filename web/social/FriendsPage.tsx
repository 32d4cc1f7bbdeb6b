import { Ban, MessageSquare, Phone, UserMinus, Video } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { Avatar } from '../core/components/Avatar';
import { formatLastSeen } from '../core/presence';
import { ConfirmModal, openUserProfileInApp } from '../core/shell';
import { useAppStore } from '../core/store';
import {
  blockUserQuestion,
  confirmationModalProps,
  endFriendship,
  openConversation,
  removeFriendQuestion,
  requestCall,
  type Confirmation,
} from './friendActions';
import { filterFriends, type FriendTab } from './friendFilter';
import { useSocialStore } from './store';
import type { FriendEntry } from './types';
import { UserSearch } from './UserSearch';

const TABS: ReadonlyArray<{ id: FriendTab; label: string }> = [
  { id: 'all', label: 'Tümü' },
  { id: 'online', label: 'Çevrimiçi' },
  { id: 'offline', label: 'Çevrimdışı' },
];

function RowButton({
  label,
  danger = false,
  onClick,
  children,
}: {
  label: string;
  danger?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      className={`rounded-lg p-2 ${
        danger
          ? 'text-red-500 hover:bg-red-500/10'
          : 'text-gray-600 hover:bg-gray-100 dark:text-gray-300 dark:hover:bg-white/10'
      }`}
      onClick={(event) => {
        event.stopPropagation();
        onClick();
      }}
      onKeyDown={(event) => event.stopPropagation()}
    >
      {children}
    </button>
  );
}

function FriendRow({
  friend,
  online,
  ask,
}: {
  friend: FriendEntry;
  online: boolean;
  ask: (confirmation: Confirmation) => void;
}) {
  const id = String(friend.id);
  const open = () => openUserProfileInApp(id);
  return (
    <li
      role="button"
      tabIndex={0}
      data-testid="friend-row"
      data-user-id={id}
      className="flex cursor-pointer items-center gap-3 rounded-xl px-3 py-2 hover:bg-gray-100 dark:hover:bg-white/5"
      onClick={open}
      onKeyDown={(event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          open();
        }
      }}
    >
      <div className="relative shrink-0">
        <Avatar name={friend.name} image={friend.profileImage} size={52} />
        {online && (
          <span
            className="absolute bottom-0.5 right-0.5 h-3 w-3 rounded-full border-2 border-white bg-green-500 dark:border-surface-raised"
            aria-hidden="true"
          />
        )}
      </div>
      <div className="min-w-0 flex-1">
        <div className="truncate font-semibold">{friend.name}</div>
        <div className="truncate text-sm text-gray-500 dark:text-gray-400">
          {formatLastSeen(friend.lastSeen, online)}
        </div>
      </div>
      <div className="flex shrink-0 gap-1">
        <RowButton label="Mesaj gönder" onClick={() => openConversation(friend)}>
          <MessageSquare size={18} />
        </RowButton>
        <RowButton label="Sesli ara" onClick={() => requestCall(friend, false)}>
          <Phone size={18} />
        </RowButton>
        <RowButton label="Görüntülü ara" onClick={() => requestCall(friend, true)}>
          <Video size={18} />
        </RowButton>
        <RowButton
          label="Arkadaşlıktan çıkar"
          danger
          onClick={() =>
            ask(removeFriendQuestion(friend.name, () => void endFriendship('remove', id)))
          }
        >
          <UserMinus size={18} />
        </RowButton>
        <RowButton
          label="Engelle"
          danger
          onClick={() => ask(blockUserQuestion(friend.name, () => void endFriendship('block', id)))}
        >
          <Ban size={18} />
        </RowButton>
      </div>
    </li>
  );
}

/** "Arkadaşlar": the user search, then the friend list with its filter and tabs. */
export function FriendsPage() {
  const friends = useSocialStore((state) => state.friends);
  const onlineUsers = useAppStore((state) => state.onlineUsers);
  const [tab, setTab] = useState<FriendTab>('all');
  const [filter, setFilter] = useState('');
  const [confirmation, setConfirmation] = useState<Confirmation | null>(null);

  const online = new Set(onlineUsers);
  const counts: Record<FriendTab, number> = {
    all: friends.length,
    online: friends.filter((f) => online.has(String(f.id))).length,
    offline: friends.filter((f) => !online.has(String(f.id))).length,
  };
  const shown = filterFriends(friends, onlineUsers, tab, filter);

  return (
    <div className="mx-auto w-full max-w-3xl space-y-5 p-6" data-testid="friends-page">
      <header className="flex items-baseline gap-3">
        <h1 className="text-2xl font-bold">Arkadaşlar</h1>
        <span className="text-sm text-gray-500">{friends.length} kişi</span>
      </header>

      <section
        aria-label="Yeni kişi bul"
        className="rounded-xl border border-gray-200 bg-white p-4 dark:border-white/10 dark:bg-surface-raised"
      >
        <h2 className="mb-3 font-semibold">Yeni kişi bul</h2>
        <UserSearch />
      </section>

      <section
        aria-label="Arkadaşlarınızda filtrele"
        className="rounded-xl border border-gray-200 bg-white p-4 dark:border-white/10 dark:bg-surface-raised"
      >
        <h2 className="mb-3 font-semibold">Arkadaşlarınızda filtrele</h2>
        <input
          type="text"
          value={filter}
          placeholder="Listede isimle ara…"
          aria-label="Arkadaşlarınızda filtrele"
          className="w-full rounded-lg border border-gray-200 bg-white px-3 py-2 text-sm outline-none focus:border-blue-500 dark:border-white/10 dark:bg-white/5"
          onChange={(event) => setFilter(event.target.value)}
        />
        <div role="tablist" className="mt-3 flex gap-2">
          {TABS.map(({ id, label }) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={`rounded-full px-3 py-1 text-sm ${
                tab === id
                  ? 'bg-blue-600 text-white'
                  : 'bg-gray-100 text-gray-700 hover:bg-gray-200 dark:bg-white/5 dark:text-gray-300'
              }`}
              onClick={() => setTab(id)}
            >
              {label} ({counts[id]})
            </button>
          ))}
        </div>

        {friends.length === 0 ? (
          <div className="py-10 text-center">
            <p className="font-medium">Henüz arkadaşınız yok</p>
            <p className="mt-1 text-sm text-gray-500">Keşfet sayfasından yeni arkadaşlar ekle</p>
          </div>
        ) : shown.length === 0 ? (
          <p className="py-10 text-center text-gray-500">Sonuç bulunamadı</p>
        ) : (
          <ul className="mt-3 space-y-1">
            {shown.map((friend) => (
              <FriendRow
                key={friend.id}
                friend={friend}
                online={online.has(String(friend.id))}
                ask={setConfirmation}
              />
            ))}
          </ul>
        )}
      </section>

      <ConfirmModal {...confirmationModalProps(confirmation, () => setConfirmation(null))} />
    </div>
  );
}
