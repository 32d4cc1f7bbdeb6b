/** The groups feature's part of the signed-in session. */
import type { RealtimeFeature } from '../core/realtime';
import { realtime } from '../core/realtime';
import { idText } from '../core/wire';
import { loadGroups } from './groupLists';
import { onGroupChannelMessage } from './notifications';
import { useGroupsStore } from './store';

/** The lists show each group's member count; the service tells its members when it changes. */
function onMemberCount(payload: { readonly groupId?: unknown; readonly memberCount?: unknown }) {
  const groupId = idText(payload.groupId);
  const memberCount = payload.memberCount;
  if (
    !groupId ||
    typeof memberCount !== 'number' ||
    !Number.isInteger(memberCount) ||
    memberCount < 0
  )
    return;
  const groups = useGroupsStore.getState();
  const patch = <T extends { _id: string; memberCount: number }>(list: T[]) =>
    list.some((g) => String(g._id) === groupId && g.memberCount !== memberCount)
      ? list.map((g) => (String(g._id) === groupId ? { ...g, memberCount } : g))
      : list;
  const mine = patch(groups.myGroups);
  const open = patch(groups.publicGroups);
  if (mine !== groups.myGroups) groups.setMyGroups(mine);
  if (open !== groups.publicGroups) groups.setPublicGroups(open);
}

/**
 * A change of a group of the lists may be the user's own removal (kick, ban, deletion, a leave
 * on another screen or device): the lists are reloaded once for the changes of one moment.
 */
let listReload: ReturnType<typeof setTimeout> | null = null;
function onGroupUpdated(payload: { readonly groupId?: unknown }) {
  const groupId = idText(payload.groupId);
  if (!useGroupsStore.getState().myGroups.some((g) => String(g._id) === groupId)) return;
  if (listReload) return;
  listReload = setTimeout(() => {
    listReload = null;
    void loadGroups();
  }, 250);
}

export const groupsRealtime: RealtimeFeature = {
  name: 'groups',
  bootstrap: (stillWanted) => loadGroups(stillWanted),
  install: () => {
    const off = [
      realtime.on('group-channel-message', onGroupChannelMessage),
      realtime.on('group-member-count', onMemberCount),
      realtime.on('group-updated', onGroupUpdated),
    ];
    return () => {
      off.forEach((unsubscribe) => unsubscribe());
      if (listReload) clearTimeout(listReload);
      listReload = null;
    };
  },
};
