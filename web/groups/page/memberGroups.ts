/** The member list grouped by each member's highest role. */
import type { GroupMember, GroupRole } from '../model';

export interface MemberGroup {
  key: string;
  name: string;
  color: string;
  position: number;
  members: GroupMember[];
}

const NO_ROLE: Omit<MemberGroup, 'members'> = {
  key: '',
  name: 'Üyeler',
  color: '#9CA3AF',
  position: 9999,
};

function rank(role: GroupRole): number {
  return role.position ?? 999;
}

/** The member's role with the lowest position; unknown role ids are dropped. */
export function highestRole(member: GroupMember, roles: readonly GroupRole[]): GroupRole | null {
  let best: GroupRole | null = null;
  for (const id of member.roles) {
    const role = roles.find((r) => r._id === id);
    if (role && (best === null || rank(role) < rank(best))) best = role;
  }
  return best;
}

export function memberGroups(
  members: readonly GroupMember[],
  roles: readonly GroupRole[],
): MemberGroup[] {
  const groups = new Map<string, MemberGroup>();
  for (const member of members) {
    const role = highestRole(member, roles);
    const head = role
      ? {
          key: role._id,
          name: role.roleName,
          color: role.roleColor ?? '#99AAB5',
          position: rank(role),
        }
      : NO_ROLE;
    let group = groups.get(head.key);
    if (!group) {
      group = { ...head, members: [] };
      groups.set(head.key, group);
    }
    group.members.push(member);
  }
  return [...groups.values()].sort((a, b) => a.position - b.position);
}
