/** GET "/api/groups" mapped into group summaries. */
import type { GroupSummaryAnswer, GroupsAnswer } from '@velmora/contract';
import { api } from '../core/api';
import { list, nonEmptyText, userIdOf, wire } from '../core/wire';
import { useGroupsStore } from './store';
import type { GroupSummary } from './types';

export function groupSummaryOf(value: unknown): GroupSummary {
  const entry = wire<GroupSummaryAnswer & { image: string; members: unknown[]; id: string }>(value);
  const memberCount =
    typeof entry.memberCount === 'number'
      ? entry.memberCount
      : Array.isArray(entry.members)
        ? entry.members.length
        : 0;
  const summary: GroupSummary = {
    _id: userIdOf(entry),
    groupName: typeof entry.groupName === 'string' ? entry.groupName : '',
    isOpen: entry.isOpen === true,
    memberCount,
  };
  if (typeof entry.groupDescription === 'string') summary.groupDescription = entry.groupDescription;
  const image = nonEmptyText(entry.groupImage) ?? nonEmptyText(entry.image);
  if (image) summary.groupImage = image;
  if (entry.creator !== undefined) summary.creator = entry.creator;
  return summary;
}

export function groupListsOf(body: unknown): { mine: GroupSummary[]; open: GroupSummary[] } {
  const answer = wire<GroupsAnswer>(body);
  return {
    mine: list(answer.myGroups).map(groupSummaryOf),
    open: list(answer.publicGroups).map(groupSummaryOf),
  };
}

/** Both lists into the store; a failure keeps the previous ones. */
export async function loadGroups(
  stillWanted: () => boolean = () => true,
  failurePrefix?: string,
): Promise<void> {
  let body: unknown;
  try {
    body = (await api.get('/api/groups')).data;
  } catch (error) {
    if (failurePrefix) console.error(failurePrefix, error);
    return;
  }
  if (!stillWanted()) return;
  const { mine, open } = groupListsOf(body);
  useGroupsStore.getState().setMyGroups(mine);
  useGroupsStore.getState().setPublicGroups(open);
}

/** Case-insensitive part of the group name; applied to both lists. */
export function matchesGroupSearch(group: GroupSummary, query: string): boolean {
  return group.groupName.toLocaleLowerCase('tr').includes(query.trim().toLocaleLowerCase('tr'));
}
