/**
 * The full group record as the group page reads it, narrowed from the service's answer. Flags the
 * service leaves out stay out: an absent override flag means "inherited".
 */
import {
  CHANNEL_OVERRIDE_FLAGS,
  GROUP_PERMISSION_FLAGS,
  type ChannelOverrideFlag,
  type GroupPermissionFlag,
} from '@velmora/contract';
import { idText, list, nonEmptyText, record, text } from '../core/wire';

export const PERMISSION_FLAGS = GROUP_PERMISSION_FLAGS;
export type PermissionFlag = GroupPermissionFlag;
export type Permissions = Partial<Record<PermissionFlag, boolean>>;

export const CHANNEL_FLAGS = CHANNEL_OVERRIDE_FLAGS;
export type ChannelFlag = ChannelOverrideFlag;

export type ChannelType = 'text' | 'announcement' | 'todo' | 'voice';

export interface ChannelOverride {
  roleId: string;
  canView?: boolean;
  canWrite?: boolean;
  canManageMessages?: boolean;
  canConnect?: boolean;
  canSpeak?: boolean;
}

export interface GroupChannel {
  _id: string;
  channelName: string;
  channelType: ChannelType;
  categoryId: string | null;
  position: number;
  channelDescription: string;
  isNSFW: boolean;
  slowMode: number;
  permissions: ChannelOverride[];
  /** What the user may do here, as the service decided. */
  myAccess: ChannelAccess;
}

export interface ChannelAccess {
  canWrite: boolean;
  canManageMessages: boolean;
  canConnect: boolean;
  canSpeak: boolean;
}

export interface CategoryRoleOverride {
  roleId: string;
  canView?: boolean;
}

export interface CategoryMemberOverride {
  userId: string;
  canView?: boolean;
}

export interface GroupCategory {
  _id: string;
  categoryName: string;
  position: number;
  permissions: CategoryRoleOverride[];
  memberOverrides: CategoryMemberOverride[];
}

export interface GroupRole {
  _id: string;
  roleName: string;
  roleColor?: string;
  position?: number;
  permissions: Permissions;
  isDefault: boolean;
}

export interface MemberUser {
  _id: string;
  name: string;
  profileImage?: string;
  picture?: string;
  status?: string;
}

export interface GroupMember {
  _id: string;
  memberID: MemberUser;
  nickname?: string;
  joinedAt?: string;
  roles: string[];
}

export interface Group {
  _id: string;
  groupName: string;
  groupDescription: string;
  groupImage?: string;
  isOpen: boolean;
  memberCount: number;
  creatorId: string;
  members: GroupMember[];
  roles: GroupRole[];
  channels: GroupChannel[];
  categories: GroupCategory[];
  myPermissions: Permissions;
}

export interface GroupInvitation {
  _id: string;
  code: string;
  usageCount: number;
  usageLimit?: number;
  expiresAt?: string;
}

const CHANNEL_TYPES: readonly ChannelType[] = ['text', 'announcement', 'todo', 'voice'];

function flag(value: unknown): boolean | undefined {
  return typeof value === 'boolean' ? value : undefined;
}

function numberOr(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

/** Copies the boolean members named by `keys`; absent or non-boolean ones stay absent. */
function flagsOf<K extends string>(
  value: unknown,
  keys: readonly K[],
): Partial<Record<K, boolean>> {
  const source = record(value);
  const out: Partial<Record<K, boolean>> = {};
  for (const key of keys) {
    const v = flag(source[key]);
    if (v !== undefined) out[key] = v;
  }
  return out;
}

export function permissionsOf(value: unknown): Permissions {
  return flagsOf(value, PERMISSION_FLAGS);
}

/** An id that may arrive as a text, a number or an object carrying `_id`. */
export function refId(value: unknown): string {
  const direct = idText(value);
  if (direct) return direct;
  const entry = record(value);
  return idText(entry._id) || idText(entry.id);
}

export function channelOf(value: unknown): GroupChannel {
  const c = record(value);
  const type = CHANNEL_TYPES.find((t) => t === c.channelType) ?? 'text';
  const access = record(c.myAccess);
  return {
    _id: refId(c),
    channelName: text(c.channelName),
    channelType: type,
    categoryId: refId(c.categoryId) || null,
    position: numberOr(c.position, 0),
    channelDescription: text(c.channelDescription),
    isNSFW: c.isNSFW === true,
    slowMode: numberOr(c.slowMode, 0),
    permissions: list(c.permissions).map((p) => ({
      roleId: refId(record(p).roleId),
      ...flagsOf(p, CHANNEL_FLAGS),
    })),
    myAccess: {
      canWrite: access.canWrite === true,
      canManageMessages: access.canManageMessages === true,
      canConnect: access.canConnect === true,
      canSpeak: access.canSpeak === true,
    },
  };
}

export function categoryOf(value: unknown): GroupCategory {
  const c = record(value);
  return {
    _id: refId(c),
    categoryName: text(c.categoryName),
    position: numberOr(c.position, 0),
    permissions: list(c.permissions).map((p) => ({
      roleId: refId(record(p).roleId),
      ...flagsOf(p, ['canView'] as const),
    })),
    memberOverrides: list(c.memberOverrides).map((p) => ({
      userId: refId(record(p).userId),
      ...flagsOf(p, ['canView'] as const),
    })),
  };
}

export function roleOf(value: unknown): GroupRole {
  const r = record(value);
  const role: GroupRole = {
    _id: refId(r),
    roleName: text(r.roleName),
    permissions: permissionsOf(r.permissions),
    isDefault: r.isDefault === true,
  };
  const color = nonEmptyText(r.roleColor);
  if (color) role.roleColor = color;
  if (typeof r.position === 'number' && Number.isFinite(r.position)) role.position = r.position;
  return role;
}

export function memberOf(value: unknown): GroupMember {
  const m = record(value);
  const user = record(m.memberID);
  const memberUser: MemberUser = {
    _id: refId(m.memberID),
    name: text(user.name),
  };
  for (const key of ['profileImage', 'picture', 'status'] as const) {
    const v = nonEmptyText(user[key]);
    if (v) memberUser[key] = v;
  }
  const member: GroupMember = {
    _id: refId(m),
    memberID: memberUser,
    roles: list(m.roles).map(refId).filter(Boolean),
  };
  const nickname = nonEmptyText(m.nickname);
  if (nickname) member.nickname = nickname;
  const joinedAt = nonEmptyText(m.joinedAt);
  if (joinedAt) member.joinedAt = joinedAt;
  return member;
}

export function groupOf(value: unknown): Group {
  const g = record(value);
  const members = list(g.members).map(memberOf);
  const group: Group = {
    _id: refId(g),
    groupName: text(g.groupName),
    groupDescription: text(g.groupDescription),
    isOpen: g.isOpen === true,
    memberCount: numberOr(g.memberCount, members.length),
    creatorId: refId(g.creator),
    members,
    roles: list(g.roles).map(roleOf),
    channels: list(g.channels).map(channelOf),
    categories: list(g.categories).map(categoryOf),
    myPermissions: permissionsOf(g.myPermissions),
  };
  const image = nonEmptyText(g.groupImage) ?? nonEmptyText(g.image);
  if (image) group.groupImage = image;
  return group;
}

export function invitationOf(value: unknown): GroupInvitation {
  const i = record(value);
  const invitation: GroupInvitation = {
    _id: refId(i),
    code: text(i.code),
    usageCount: numberOr(i.usageCount, 0),
  };
  if (typeof i.usageLimit === 'number') invitation.usageLimit = i.usageLimit;
  const expires = nonEmptyText(i.expiresAt);
  if (expires) invitation.expiresAt = expires;
  return invitation;
}

/** The member entry of a user, matched on the user's id or the membership id. */
export function memberEntry(group: Group, userId: string): GroupMember | undefined {
  return group.members.find((m) => m.memberID._id === userId || m._id === userId);
}

export function isMember(group: Group, userId: string): boolean {
  return memberEntry(group, userId) !== undefined;
}

/** Flags the interface treats as allowed unless the service says false. */
export function allowedUnlessFalse(perms: Permissions, flagName: PermissionFlag): boolean {
  return perms[flagName] !== false;
}

export function isTextLike(type: ChannelType): boolean {
  return type === 'text' || type === 'announcement';
}
