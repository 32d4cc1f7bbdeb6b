import { useSocialStore } from './store';

/** Received friend requests not looked at yet. */
export function useUnseenRequests(): number {
  return useSocialStore((state) => state.unseenRequests);
}
