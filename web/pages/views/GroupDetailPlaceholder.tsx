import { useAppStore } from '../../core/store';
import { ComingSoonPage } from './ComingSoonPage';

/** A group's page until groups arrive. */
export function GroupDetailPlaceholder({ groupId }: { groupId: string }) {
  const name = useAppStore(
    (state) => state.myGroups.find((g) => String(g._id) === groupId)?.groupName ?? 'Grup',
  );
  return <ComingSoonPage title={name} />;
}
