import { Inbox, LockOpen, Send, Users } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { Avatar } from '../core/components/Avatar';
import { useRealtimeEvent } from '../core/realtime';
import { ConfirmModal, openUserProfileInApp } from '../core/shell';
import { useAppStore, useShallow } from '../core/store';
import { EmptyState } from './EmptyState';
import { endFriendship, openConversation, requestCall } from './friendActions';
import { reloadFriendLists } from './friendLists';
import { friendAction, type FriendAction } from './socialApi';
import { useSocialStore } from './store';
import type { FriendEntry, SocialListEntry } from './types';
import { useUnseenRequests } from './useUnseenRequests';

export type FriendList = 'friends' | 'received' | 'sent' | 'blocked';

const LISTS: ReadonlyArray<{ id: FriendList; label: string }> = [
  { id: 'friends', label: 'Arkadaşlar' },
  { id: 'received', label: 'Gelen İstekler' },
  { id: 'sent', label: 'Gönderilen' },
  { id: 'blocked', label: 'Engellenenler' },
];

function Spinner({ size = 16 }: { size?: number }) {
  return (
    <span
      role="status"
      aria-label="Yükleniyor"
      className="inline-block animate-spin rounded-full border-2 border-gray-300 border-t-blue-600"
      style={{ width: size, height: size }}
    />
  );
}

function SmallButton({
  onClick,
  tone = 'plain',
  children,
}: {
  onClick: () => void;
  tone?: 'plain' | 'primary' | 'danger';
  children: ReactNode;
}) {
  const tones = {
    plain: 'border border-gray-200 hover:bg-gray-100 dark:border-white/10 dark:hover:bg-white/5',
    primary: 'bg-blue-600 text-white hover:bg-blue-700',
    danger: 'border border-red-500/40 text-red-500 hover:bg-red-500/10',
  };
  return (
    <button
      type="button"
      className={`rounded-lg px-2.5 py-1 text-xs font-medium ${tones[tone]}`}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

function PersonRow({
  id,
  name,
  image,
  online,
  status,
  busy,
  children,
}: {
  id: string;
  name: string;
  image?: string;
  online?: boolean;
  status: ReactNode;
  busy: boolean;
  children: ReactNode;
}) {
  return (
    <li
      data-testid="profile-friend-row"
      data-user-id={id}
      className="flex items-center gap-3 rounded-xl border border-gray-200 p-3 dark:border-white/10"
    >
      <button
        type="button"
        className="relative shrink-0"
        aria-label={name}
        onClick={() => openUserProfileInApp(id)}
      >
        <Avatar name={name} image={image} size={48} />
        {online && (
          <span
            className="absolute bottom-0 right-0 h-3 w-3 rounded-full border-2 border-white bg-green-500 dark:border-surface-raised"
            aria-hidden="true"
          />
        )}
      </button>
      <div className="min-w-0 flex-1">
        <div className="truncate font-semibold">{name}</div>
        <div className="truncate text-xs text-gray-500 dark:text-gray-400">{status}</div>
      </div>
      <div className="flex shrink-0 flex-wrap items-center justify-end gap-1.5">
        {busy ? <Spinner /> : children}
      </div>
    </li>
  );
}

/** The "Arkadaşlar" tab of the own profile page: the four lists with their actions. */
export function ProfileFriendsTab() {
  const { friends, received, sent, blocked } = useSocialStore(
    useShallow((state) => ({
      friends: state.friends,
      received: state.friendRequestsReceived,
      sent: state.friendRequestsSent,
      blocked: state.blockedPeople,
    })),
  );
  const onlineUsers = useAppStore((state) => state.onlineUsers);
  const unseen = useUnseenRequests();
  const [list, setList] = useState<FriendList>('friends');
  const [loading, setLoading] = useState(true);
  const [busyId, setBusyId] = useState<string | null>(null);
  const [removing, setRemoving] = useState<FriendEntry | null>(null);

  useEffect(() => {
    let live = true;
    void reloadFriendLists().finally(() => {
      if (live) setLoading(false);
    });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (list === 'received') useSocialStore.getState().markFriendInboxViewed();
  }, [list]);

  useRealtimeEvent('friend-request-cancelled-update', (payload) =>
    useSocialStore.getState().pruneAfterFriendRequestCancel(payload),
  );

  // The row shows a spinner while its action and the reload that follows it run.
  const act = async (id: string, work: () => Promise<unknown>) => {
    setBusyId(id);
    try {
      await work();
    } finally {
      setBusyId((current) => (current === id ? null : current));
    }
  };
  const post = (action: FriendAction, id: string) =>
    void act(id, async () => {
      if ((await friendAction(action, id)).ok) await reloadFriendLists();
    });

  const counts: Record<FriendList, number> = {
    friends: friends.length,
    received: received.length,
    sent: sent.length,
    blocked: blocked.length,
  };
  const online = new Set(onlineUsers);

  const socialRows = (
    entries: SocialListEntry[],
    status: string,
    actions: (id: string) => ReactNode,
  ) => (
    <ul className="space-y-2">
      {entries.map((entry) => {
        const id = String(entry._id);
        return (
          <PersonRow
            key={id}
            id={id}
            name={entry.name}
            image={entry.profileImage ?? entry.picture}
            status={status}
            busy={busyId === id}
          >
            {actions(id)}
          </PersonRow>
        );
      })}
    </ul>
  );

  let body: ReactNode;
  if (list === 'friends') {
    body =
      friends.length === 0 ? (
        <EmptyState icon={Users}>Henüz arkadaşın yok.</EmptyState>
      ) : (
        <ul className="space-y-2">
          {friends.map((friend) => {
            const id = String(friend.id);
            const isOnline = online.has(id);
            return (
              <PersonRow
                key={id}
                id={id}
                name={friend.name}
                image={friend.profileImage}
                online={isOnline}
                status={isOnline ? '🟢 Çevrimiçi' : '⚪ Çevrimdışı'}
                busy={busyId === id}
              >
                <SmallButton tone="primary" onClick={() => openConversation(friend)}>
                  Mesaj
                </SmallButton>
                <SmallButton onClick={() => requestCall(friend, false)}>Sesli Arama</SmallButton>
                <SmallButton onClick={() => requestCall(friend, true)}>Görüntülü Arama</SmallButton>
                <SmallButton tone="danger" onClick={() => setRemoving(friend)}>
                  Arkadaşlıktan Çıkar
                </SmallButton>
              </PersonRow>
            );
          })}
        </ul>
      );
  } else if (list === 'received') {
    body =
      received.length === 0 ? (
        <EmptyState icon={Inbox}>Bekleyen gelen istek yok.</EmptyState>
      ) : (
        socialRows(received, 'Arkadaşlık isteği', (id) => (
          <>
            <SmallButton tone="primary" onClick={() => post('accept', id)}>
              ✓ Kabul Et
            </SmallButton>
            <SmallButton onClick={() => post('reject', id)}>✕ Reddet</SmallButton>
          </>
        ))
      );
  } else if (list === 'sent') {
    body =
      sent.length === 0 ? (
        <EmptyState icon={Send}>Bekleyen gönderilen istek yok.</EmptyState>
      ) : (
        socialRows(sent, '⏳ İstek gönderildi', (id) => (
          <SmallButton onClick={() => post('cancel', id)}>İptal Et</SmallButton>
        ))
      );
  } else {
    body =
      blocked.length === 0 ? (
        <EmptyState icon={LockOpen}>Engellenmiş kullanıcı yok.</EmptyState>
      ) : (
        socialRows(blocked, '🚫 Engellendi', (id) => (
          <SmallButton onClick={() => post('unblock', id)}>🔓 Engeli Kaldır</SmallButton>
        ))
      );
  }

  return (
    <div data-testid="profile-friends-tab">
      <div role="tablist" className="mb-4 flex flex-wrap gap-2">
        {LISTS.map(({ id, label }) => {
          const highlighted = id === 'received' && unseen > 0;
          const count = highlighted ? unseen : counts[id];
          return (
            <button
              key={id}
              type="button"
              role="tab"
              data-list={id}
              aria-selected={list === id}
              className={`flex items-center gap-1.5 rounded-full px-3 py-1 text-sm ${
                list === id
                  ? 'bg-blue-600 text-white'
                  : 'bg-gray-100 text-gray-700 hover:bg-gray-200 dark:bg-white/5 dark:text-gray-300'
              }`}
              onClick={() => setList(id)}
            >
              {label}
              {count > 0 && (
                <span
                  data-testid={highlighted ? 'unseen-requests-badge' : undefined}
                  className={`rounded-full px-1.5 text-xs font-semibold ${
                    highlighted ? 'bg-rose-500 text-white' : 'bg-black/10 dark:bg-white/10'
                  }`}
                >
                  {count}
                </span>
              )}
            </button>
          );
        })}
      </div>
      {loading ? (
        <div className="flex justify-center py-10">
          <Spinner size={28} />
        </div>
      ) : (
        body
      )}
      <ConfirmModal
        open={removing !== null}
        title="Arkadaşlıktan Çıkar"
        message="Bu kişiyi arkadaş listenizden çıkarmak istediğinize emin misiniz?"
        confirmLabel="Çıkar"
        danger
        onCancel={() => setRemoving(null)}
        onConfirm={() => {
          const friend = removing;
          setRemoving(null);
          if (friend) void act(friend.id, () => endFriendship('delete', friend.id));
        }}
      />
    </div>
  );
}
