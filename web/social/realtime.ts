/** The friends feature's part of the signed-in session. */
import type { RealtimeFeature } from '../core/realtime';
import { setNavigationFriendLookup } from '../core/shell';
import { installFriendListHandlers } from './friendEvents';
import { reloadFriendLists } from './friendLists';
import { useSocialStore } from './store';

export const socialRealtime: RealtimeFeature = {
  name: 'social',
  bootstrap: (stillWanted) => reloadFriendLists(stillWanted),
  install: installFriendListHandlers,
};

/** Going back or forward selects a conversation partner again only while they are a friend. */
export function installSocialNavigation(): void {
  setNavigationFriendLookup((id) => {
    const friend = useSocialStore.getState().friends.find((f) => String(f.id) === id);
    return friend
      ? { id: friend.id, name: friend.name, email: friend.email, profileImage: friend.profileImage }
      : null;
  });
}
