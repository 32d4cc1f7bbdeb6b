// Who may see and do what in a group. Pure functions over a snapshot of the group's structure, so
// that every route and event decides with the same rules and the rules can be tested as tables.
import {
  GROUP_PERMISSION_FLAGS,
  type CategoryMemberOverride,
  type CategoryRoleOverride,
  type ChannelAccess,
  type ChannelOverrideFlag,
  type ChannelPermissionOverride,
  type GroupPermissionFlag,
  type GroupPermissions,
  type GroupRolePermissions,
} from '@velmora/contract';

export interface RoleSnapshot {
  id: string;
  position: number;
  permissions: GroupRolePermissions;
  isDefault: boolean;
}

export interface MemberSnapshot {
  userId: string;
  roleIds: readonly string[];
  /** Milliseconds since the epoch, or null. */
  mutedUntil: number | null;
}

export interface CategorySnapshot {
  id: string;
  permissions: readonly CategoryRoleOverride[];
  memberOverrides: readonly CategoryMemberOverride[];
}

export interface ChannelSnapshot {
  id: string;
  categoryId: string | null;
  permissions: readonly ChannelPermissionOverride[];
}

export interface GroupSnapshot {
  creatorId: string;
  roles: readonly RoleSnapshot[];
}

export type ChannelRights = ChannelAccess & { canView: boolean };

const NO_PERMISSIONS: GroupPermissions = Object.freeze(
  Object.fromEntries(GROUP_PERMISSION_FLAGS.map((flag) => [flag, false])) as GroupPermissions,
);
const ALL_PERMISSIONS: GroupPermissions = Object.freeze(
  Object.fromEntries(GROUP_PERMISSION_FLAGS.map((flag) => [flag, true])) as GroupPermissions,
);

/** What a mute takes away while it lasts. */
const MUTED_FLAGS: readonly GroupPermissionFlag[] = ['sendMessages', 'createPosts'];

function rolesOf(group: GroupSnapshot, member: MemberSnapshot): RoleSnapshot[] {
  const held = new Set(member.roleIds);
  return group.roles.filter((role) => held.has(role.id));
}

export function isMuted(member: MemberSnapshot, now: number): boolean {
  return member.mutedUntil !== null && member.mutedUntil > now;
}

/** The creator and holders of `manageGroup` pass every check. */
export function isAdministrator(group: GroupSnapshot, member: MemberSnapshot | null): boolean {
  if (!member) return false;
  if (member.userId === group.creatorId) return true;
  return rolesOf(group, member).some((role) => role.permissions.manageGroup === true);
}

/** The group-wide flags of a member: the OR over their roles; all false for a non-member. */
export function groupPermissions(group: GroupSnapshot, member: MemberSnapshot | null, now: number): GroupPermissions {
  if (!member) return { ...NO_PERMISSIONS };
  let result: GroupPermissions;
  if (isAdministrator(group, member)) {
    result = { ...ALL_PERMISSIONS };
  } else {
    result = { ...NO_PERMISSIONS };
    for (const role of rolesOf(group, member)) {
      for (const flag of GROUP_PERMISSION_FLAGS) if (role.permissions[flag] === true) result[flag] = true;
    }
  }
  if (isMuted(member, now)) for (const flag of MUTED_FLAGS) result[flag] = false;
  return result;
}

/** The rank of a member's highest role (lower is higher); the creator stands above every role. */
export function highestRank(group: GroupSnapshot, member: MemberSnapshot): number {
  if (member.userId === group.creatorId) return -Infinity;
  let rank = Infinity;
  for (const role of rolesOf(group, member)) rank = Math.min(rank, role.position);
  return rank;
}

/** Whether the actor may act on the target: nobody acts on the creator, others only below them. */
export function outranks(group: GroupSnapshot, actor: MemberSnapshot, target: MemberSnapshot): boolean {
  if (target.userId === group.creatorId || actor.userId === target.userId) return false;
  return highestRank(group, actor) < highestRank(group, target);
}

/** Whether the actor may edit, assign or remove the role: only roles below their highest. */
export function roleBelow(group: GroupSnapshot, actor: MemberSnapshot, role: RoleSnapshot): boolean {
  return highestRank(group, actor) < role.position;
}

/** One level of overrides for the member's roles: an allow beats a deny; undefined when none is set. */
function resolveLevel<F extends string>(
  overrides: readonly ({ roleId: string } & Partial<Record<F, boolean>>)[],
  roleIds: ReadonlySet<string>,
  flag: F,
): boolean | undefined {
  let result: boolean | undefined;
  for (const override of overrides) {
    if (!roleIds.has(override.roleId)) continue;
    const value = override[flag];
    if (value === true) return true;
    if (value === false) result = false;
  }
  return result;
}

/**
 * Whether a member sees a channel. First that applies: the channel's overrides for the member's
 * roles, the category's override for the member, the category's overrides for their roles;
 * otherwise the channel is visible.
 */
export function canViewChannel(
  group: GroupSnapshot,
  member: MemberSnapshot | null,
  channel: ChannelSnapshot,
  category: CategorySnapshot | null,
): boolean {
  if (!member) return false;
  if (isAdministrator(group, member)) return true;
  const roleIds = new Set(member.roleIds);
  const fromChannel = resolveLevel(channel.permissions, roleIds, 'canView');
  if (fromChannel !== undefined) return fromChannel;
  if (category) {
    const own = category.memberOverrides.find((entry) => entry.userId === member.userId);
    if (own && typeof own.canView === 'boolean') return own.canView;
    const fromCategory = resolveLevel(category.permissions, roleIds, 'canView');
    if (fromCategory !== undefined) return fromCategory;
  }
  return true;
}

const FALLBACKS: readonly [Exclude<ChannelOverrideFlag, 'canView'>, GroupPermissionFlag][] = [
  ['canWrite', 'sendMessages'],
  ['canManageMessages', 'manageMessages'],
  ['canConnect', 'useVoice'],
  ['canSpeak', 'useVoice'],
];

/**
 * Everything a member may do in one channel. Writing, managing messages, connecting and speaking
 * take the channel's override for the member's roles, else the group-wide flag; all need view, and
 * a mute stops writing whatever the override says.
 */
export function channelRights(
  group: GroupSnapshot,
  member: MemberSnapshot | null,
  channel: ChannelSnapshot,
  category: CategorySnapshot | null,
  now: number,
): ChannelRights {
  const canView = canViewChannel(group, member, channel, category);
  const rights: ChannelRights = {
    canView,
    canWrite: false,
    canManageMessages: false,
    canConnect: false,
    canSpeak: false,
  };
  if (!canView || !member) return rights;
  const base = groupPermissions(group, member, now);
  const administrator = isAdministrator(group, member);
  const roleIds = new Set(member.roleIds);
  for (const [flag, fallback] of FALLBACKS) {
    rights[flag] = administrator ? true : (resolveLevel(channel.permissions, roleIds, flag) ?? base[fallback]);
  }
  if (isMuted(member, now)) rights.canWrite = false;
  return rights;
}
