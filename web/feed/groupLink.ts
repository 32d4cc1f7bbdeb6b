/**
 * Opening the group of a group post. The groups feature registers how it opens a group (it also
 * lets go of the dock's group); until then the group is selected on the groups page directly.
 */
import { useAppStore } from '../core/store';
import { groupIdOf, type PostRef } from './types';

type GroupOpener = (groupId: string) => void;

let opener: GroupOpener = (groupId) => {
  useAppStore.getState().setSelectedGroupId(groupId);
  useAppStore.getState().setActivePage('groups');
};

export function setGroupOpener(open: GroupOpener): void {
  opener = open;
}

export function openGroupOfPost(post: PostRef): void {
  const groupId = groupIdOf(post);
  if (groupId) opener(groupId);
}
