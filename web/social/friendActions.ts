/** What the friend rows and profiles do, and the questions they ask first. */
import type { ConfirmModalProps } from '../core/shell';
import { requestCall as requestCallOf } from '../core/shell';
import { useAppStore } from '../core/store';
import { reloadFriendLists } from './friendLists';
import { deleteFriend, dropFriendLocally, friendAction } from './socialApi';
import type { FriendEntry } from './types';

export interface Confirmation {
  title: string;
  message: string;
  confirmLabel: string;
  run: () => void;
}

export function removeFriendQuestion(name: string, run: () => void): Confirmation {
  return {
    title: 'Arkadaşlıktan çıkar',
    message: `${name} arkadaşlıktan çıkarılsın mı?`,
    confirmLabel: 'Çıkar',
    run,
  };
}

export function blockUserQuestion(name: string, run: () => void): Confirmation {
  return {
    title: 'Kullanıcıyı engelle',
    message: `${name} engellensin mi? Arkadaş listenizden de çıkar.`,
    confirmLabel: 'Engelle',
    run,
  };
}

/** The danger modal for a pending question; either answer closes it before the action runs. */
export function confirmationModalProps(
  confirmation: Confirmation | null,
  close: () => void,
): ConfirmModalProps {
  return {
    open: confirmation !== null,
    title: confirmation?.title ?? '',
    message: confirmation?.message ?? '',
    confirmLabel: confirmation?.confirmLabel,
    danger: true,
    onCancel: close,
    onConfirm: () => {
      close();
      confirmation?.run();
    },
  };
}

/**
 * How a friendship ends: "remove" and "block" POST their action; "delete" is the own profile
 * page's DELETE "/api/friends". On success the friend leaves the list at once, an open
 * conversation with them closes, and the lists reload. Failures change nothing.
 */
export type EndFriendship = 'remove' | 'block' | 'delete';

export async function endFriendship(how: EndFriendship, userId: string): Promise<boolean> {
  const ok = how === 'delete' ? await deleteFriend(userId) : (await friendAction(how, userId)).ok;
  if (!ok) return false;
  dropFriendLocally(userId);
  await reloadFriendLists();
  return true;
}

/** Selects the friend and shows the messages page. */
export function openConversation(
  friend: Pick<FriendEntry, 'id' | 'name' | 'email' | 'profileImage'>,
) {
  const state = useAppStore.getState();
  state.setSelectedFriend({
    id: friend.id,
    name: friend.name,
    email: friend.email,
    profileImage: friend.profileImage,
  });
  state.setActivePage('messages');
}

export function requestCall(friend: FriendEntry, isVideoCall: boolean) {
  requestCallOf({
    remoteUserId: friend.id,
    remoteName: friend.name,
    remoteImage: friend.profileImage,
    isVideoCall,
  });
}

export type { FriendEntry };
