import { ComingSoonPage } from '../core/shell';
import { useGroupsStore } from './store';

/** A group's page until the groups page arrives. */
export function GroupDetailPlaceholder({ groupId }: { groupId: string }) {
  const name = useGroupsStore(
    (state) => state.myGroups.find((g) => String(g._id) === groupId)?.groupName ?? 'Grup',
  );
  return <ComingSoonPage title={name} />;
}
