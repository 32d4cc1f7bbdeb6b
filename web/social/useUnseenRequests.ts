import { countUnseenReceived, useAppStore, useShallow } from '../core/store';
import { userIdOf } from '../core/types';

/** Received friend requests not looked at yet; computed again on every inbox change. */
export function useUnseenRequests(): number {
  const { userId, received } = useAppStore(
    useShallow((state) => ({
      userId: userIdOf(state.user),
      received: state.friendRequestsReceived,
      inboxVersion: state.inboxVersion,
    })),
  );
  if (!userId) return 0;
  return countUnseenReceived(
    userId,
    received.map((entry) => String(entry._id)),
  );
}
