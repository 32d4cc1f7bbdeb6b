import { Avatar } from '../../core/components/Avatar';
import { openUserProfileInApp } from '../../core/shell/navigation';
import { useAppStore } from '../../core/store';
import { ComingSoonPage } from './ComingSoonPage';
import { PresenceLine } from './PresenceLine';

/** The messages page until direct messages arrive: the open conversation's partner and presence. */
export function MessagesPlaceholder() {
  const friend = useAppStore((state) => state.selectedFriend);
  return (
    <ComingSoonPage title="Mesajlar">
      {friend ? (
        <div
          data-testid="conversation-header"
          className="mt-4 flex items-center gap-3 rounded-xl border border-gray-200 p-3 dark:border-white/10"
        >
          <button type="button" onClick={() => openUserProfileInApp(friend.id)}>
            <Avatar name={friend.name} image={friend.profileImage} size={40} />
          </button>
          <div className="min-w-0">
            <button
              type="button"
              className="block truncate font-semibold hover:underline"
              onClick={() => openUserProfileInApp(friend.id)}
            >
              {friend.name}
            </button>
            <PresenceLine userId={String(friend.id)} />
          </div>
        </div>
      ) : (
        <p className="mt-4 text-gray-500">Bir konuşma seçin</p>
      )}
    </ComingSoonPage>
  );
}
