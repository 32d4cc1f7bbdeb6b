/** What the friend rows and profiles do, and the questions they ask first. */
import type { ConfirmModalProps } from '../core/shell/ConfirmModal';
import { openConversation, requestCall } from '../core/shell/sidebar/socialActions';
import type { FriendEntry } from '../core/types';
import { dropFriendLocally, friendAction, reloadFriendLists } from './socialApi';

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

/** POST remove or block; on success the friend leaves the list at once, then the lists reload. */
export async function endFriendship(kind: 'remove' | 'block', userId: string): Promise<boolean> {
  const { ok } = await friendAction(kind, userId);
  if (!ok) return false;
  dropFriendLocally(userId);
  await reloadFriendLists();
  return true;
}

export { openConversation, requestCall };

export type { FriendEntry };
