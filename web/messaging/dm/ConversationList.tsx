import { Image, Mic, Paperclip, RefreshCw, Search, type LucideIcon } from 'lucide-react';
import { Avatar } from '../../core/components/Avatar';
import { timeAgo } from '../../core/shell';
import { useAppStore } from '../../core/store';
import { useSocialStore, type FriendEntry } from '../../social';
import { filterConversations, unreadBadge } from './conversations';
import { previewText } from './previewText';
import type { ConversationEntry } from './types';

export interface ConversationListProps {
  entries: ConversationEntry[];
  loading: boolean;
  query: string;
  openUserId: string | null;
  onQuery(value: string): void;
  onRefresh(): void;
  onOpen(entry: ConversationEntry): void;
}

/** Kind labels of the preview drawn with the icon library, so that they show without an emoji font. */
const KIND_ICONS: readonly [string, LucideIcon][] = [
  ['📷 ', Image],
  ['🎤 ', Mic],
  ['📎 ', Paperclip],
];

function PreviewLine({ text }: { text: string }) {
  if (!text) return <>...</>;
  const kind = KIND_ICONS.find(([mark]) => text.startsWith(mark));
  if (!kind) return <>{text}</>;
  const Icon = kind[1];
  return (
    <>
      <Icon size={14} aria-hidden="true" className="mr-1 inline-block align-[-2px]" />
      {text.slice(kind[0].length)}
    </>
  );
}

function OnlineDot({ online }: { online: boolean }) {
  return (
    <span
      className={`absolute bottom-0 right-0 h-3 w-3 rounded-full border-2 border-white dark:border-gray-900 ${
        online ? 'bg-green-500' : 'bg-gray-400'
      }`}
      aria-hidden="true"
    />
  );
}

function FriendOffers({ friends, onlineUsers }: { friends: FriendEntry[]; onlineUsers: string[] }) {
  const choose = (friend: FriendEntry) =>
    useAppStore.getState().setSelectedFriend({
      id: String(friend.id),
      name: friend.name || 'İsimsiz',
      email: friend.email || '',
      profileImage: friend.profileImage || '',
    });
  return (
    <div className="p-2" data-testid="friend-offers">
      <div className="px-2 pb-1 text-xs font-semibold uppercase text-gray-500">Arkadaşlar</div>
      {friends.length === 0 ? (
        <p className="px-2 text-sm text-gray-500">Arkadaş yok</p>
      ) : (
        friends.map((friend) => {
          const online = onlineUsers.includes(String(friend.id));
          return (
            <button
              key={friend.id}
              type="button"
              title="Mesaj gönder"
              onClick={() => choose(friend)}
              className="flex w-full items-center gap-3 rounded-lg p-2 text-left hover:bg-gray-100 dark:hover:bg-white/5"
            >
              <span className="relative">
                <Avatar name={friend.name} image={friend.profileImage} size={36} />
                <OnlineDot online={online} />
              </span>
              <span className="min-w-0">
                <span className="block truncate text-sm font-medium">{friend.name}</span>
                <span className="block text-xs text-gray-500">
                  {online ? 'Çevrimiçi' : 'Çevrimdışı'}
                </span>
              </span>
            </button>
          );
        })
      )}
    </div>
  );
}

/** The conversations with their unread badges, a search field and friend offers. */
export function ConversationList(props: ConversationListProps) {
  const { entries, loading, query, openUserId, onQuery, onRefresh, onOpen } = props;
  const friends = useSocialStore((state) => state.friends);
  const onlineUsers = useAppStore((state) => state.onlineUsers);
  const shown = filterConversations(entries, query);
  const wanted = query.trim().toLocaleLowerCase('tr');
  const matchingFriends = friends.filter(
    (friend) => !wanted || (friend.name || '').toLocaleLowerCase('tr').includes(wanted),
  );
  const offerFriends = !loading && (entries.length === 0 || (wanted !== '' && shown.length === 0));

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="conversation-list">
      <div className="flex items-center justify-between px-4 pb-2 pt-4">
        <h2 className="text-lg font-semibold">Konuşmalar</h2>
        <button
          type="button"
          title="Yenile"
          aria-label="Yenile"
          onClick={onRefresh}
          className="rounded p-1.5 hover:bg-gray-100 dark:hover:bg-white/10"
        >
          <RefreshCw size={16} />
        </button>
      </div>
      <div className="px-4 pb-2">
        <label className="flex items-center gap-2 rounded-lg bg-gray-100 px-3 py-2 dark:bg-white/5">
          <Search size={14} className="text-gray-500" aria-hidden="true" />
          <input
            value={query}
            onChange={(event) => onQuery(event.target.value)}
            placeholder="Ara... (konuşma / arkadaş)"
            className="min-w-0 flex-1 bg-transparent text-sm outline-none"
          />
        </label>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">
        {loading && entries.length === 0 ? (
          <div className="flex justify-center p-6" aria-label="Yükleniyor">
            <div className="h-6 w-6 animate-spin rounded-full border-2 border-blue-500 border-t-transparent" />
          </div>
        ) : (
          shown.map((entry) => {
            const unread = entry.unreadCount > 0;
            const online = onlineUsers.includes(entry.userId);
            return (
              <button
                key={entry.userId}
                type="button"
                data-testid="conversation-entry"
                data-user-id={entry.userId}
                data-unread={entry.unreadCount}
                onClick={() => onOpen(entry)}
                className={`flex w-full items-center gap-3 border-l-4 px-4 py-3 text-left hover:bg-gray-100 dark:hover:bg-white/5 ${
                  unread ? 'border-blue-500 font-semibold' : 'border-transparent'
                } ${openUserId === entry.userId ? 'bg-gray-100 dark:bg-white/10' : ''}`}
              >
                <span className="relative shrink-0">
                  <Avatar name={entry.name} image={entry.profileImage} size={40} />
                  <OnlineDot online={online} />
                </span>
                <span className="min-w-0 flex-1">
                  <span className="flex items-baseline justify-between gap-2">
                    <span className="truncate">{entry.name}</span>
                    <span className="shrink-0 text-[11px] font-normal text-gray-500">
                      {entry.lastMessageTime ? timeAgo(entry.lastMessageTime) : ''}
                    </span>
                  </span>
                  <span className="flex items-center justify-between gap-2">
                    <span className="truncate text-sm text-gray-500 dark:text-gray-400">
                      <PreviewLine
                        text={previewText(entry as unknown as Record<string, unknown>)}
                      />
                    </span>
                    {unread && (
                      <span
                        data-testid="unread-badge"
                        className="shrink-0 rounded-full bg-blue-600 px-2 text-xs font-bold text-white"
                      >
                        {unreadBadge(entry.unreadCount)}
                      </span>
                    )}
                  </span>
                </span>
              </button>
            );
          })
        )}
        {offerFriends && <FriendOffers friends={matchingFriends} onlineUsers={onlineUsers} />}
      </div>
    </div>
  );
}
