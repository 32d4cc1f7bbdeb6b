/** What the "/messages" pages do on arrival before the home view takes over. */
import { api } from '../core/api';
import type { Route } from '../core/router';
import { tokenRestored, useAppStore } from '../core/store';
import type { SelectedFriend } from '../core/types';
import { nonEmptyText } from '../core/wire';
import { useSocialStore } from '../social';

const FALLBACK_NAME = 'Kullanıcı';

export async function lookUpConversationPartner(friendId: string): Promise<SelectedFriend> {
  try {
    const response = await api.get(`/api/users/${encodeURIComponent(friendId)}`);
    const body = (response.data ?? {}) as Record<string, unknown>;
    const user = (typeof body.user === 'object' && body.user !== null ? body.user : body) as Record<
      string,
      unknown
    >;
    const id = user._id ?? user.id;
    return {
      id: id === undefined || id === null || id === '' ? friendId : String(id),
      name: nonEmptyText(user.name) ?? FALLBACK_NAME,
      email: nonEmptyText(user.email) ?? '',
      profileImage: nonEmptyText(user.profileImage) ?? nonEmptyText(user.picture),
    };
  } catch {
    return { id: friendId, name: FALLBACK_NAME, email: '' };
  }
}

export async function applyRouteArrival(route: Route): Promise<void> {
  const store = useAppStore.getState();
  if (route.page === 'messages') {
    store.setSelectedFriend(null);
    store.setActivePage('messages');
    return;
  }
  if (route.page !== 'conversation') return;
  store.setActivePage('messages');
  await tokenRestored;
  const friend = useSocialStore.getState().friends.find((f) => String(f.id) === route.friendId);
  const selected: SelectedFriend = friend
    ? { id: friend.id, name: friend.name, email: friend.email, profileImage: friend.profileImage }
    : await lookUpConversationPartner(route.friendId);
  useAppStore.getState().setSelectedFriend(selected);
}
