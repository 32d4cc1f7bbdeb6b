import { useAppStore } from '../../core/store';
import { ComingSoonPage } from './ComingSoonPage';
import { PresenceLine } from './PresenceLine';

/** A user's profile until profiles arrive: the way back and the user's presence. */
export function UserProfilePlaceholder({ userId }: { userId: string }) {
  const name = useAppStore(
    (state) => state.friends.find((f) => String(f.id) === userId)?.name ?? null,
  );
  return (
    <ComingSoonPage title={name ?? 'Profil'}>
      <div className="mt-3 flex items-center gap-4" data-testid="user-profile-view">
        <button
          type="button"
          className="rounded-lg border border-gray-200 px-3 py-1 text-sm hover:bg-gray-100 dark:border-white/10 dark:hover:bg-white/5"
          onClick={() => useAppStore.getState().setViewingUserId(null)}
        >
          Geri
        </button>
        <PresenceLine userId={userId} />
      </div>
    </ComingSoonPage>
  );
}
