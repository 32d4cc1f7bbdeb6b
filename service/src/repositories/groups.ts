import { randomBytes } from 'node:crypto';
import {
  DEFAULT_ROLE_FLAGS,
  DEFAULT_ROLE_NAME,
  type CategoryMemberOverride,
  type CategoryRoleOverride,
  type ChannelPermissionOverride,
  type GroupChannelType,
  type GroupRolePermissions,
  type UserStatus,
} from '@velmora/contract';
import { statement, type Db } from '../db/database';
import { newId } from './users';

export interface GroupRow {
  id: string;
  name: string;
  description: string;
  image: string | null;
  is_open: number;
  creator_id: string;
  created_at: string;
  creator_name: string;
  member_count: number;
}

export interface RoleRow {
  id: string;
  group_id: string;
  name: string;
  color: string;
  position: number;
  permissions: string;
  is_default: number;
}

export interface MemberRow {
  id: string;
  group_id: string;
  user_id: string;
  nickname: string | null;
  joined_at: string;
  muted_until: string | null;
  user_name: string;
  profile_image: string | null;
  picture: string | null;
  status: UserStatus;
  /** Role ids joined by ",". */
  role_ids: string;
}

export interface CategoryRow {
  id: string;
  group_id: string;
  name: string;
  position: number;
  permissions: string;
  member_overrides: string;
}

export interface ChannelRow {
  id: string;
  group_id: string;
  category_id: string | null;
  name: string;
  type: GroupChannelType;
  position: number;
  description: string;
  is_nsfw: number;
  slow_mode: number;
  permissions: string;
  created_at: string;
}

export interface InvitationRow {
  id: string;
  group_id: string;
  code: string;
  created_by: string;
  usage_count: number;
  usage_limit: number | null;
  expires_at: string | null;
  created_at: string;
}

export const DEFAULT_ROLE_COLOR = '#99AAB5';
export const FIRST_CHANNEL_NAME = 'genel';

const GROUP_SELECT = `
  SELECT g.*, u.name AS creator_name,
         (SELECT count(*) FROM group_members m WHERE m.group_id = g.id) AS member_count
  FROM groups g JOIN users u ON u.id = g.creator_id`;

const MEMBER_SELECT = `
  SELECT m.*, u.name AS user_name, u.profile_image, u.picture, u.status,
         coalesce((SELECT group_concat(r.role_id) FROM group_member_roles r
                   WHERE r.group_id = m.group_id AND r.user_id = m.user_id), '') AS role_ids
  FROM group_members m JOIN users u ON u.id = m.user_id`;

/** The type group a channel is ordered within: text-like, todo, voice. */
export function typeGroupOf(type: GroupChannelType): string {
  return type === 'announcement' ? 'text' : type;
}

/** Moves one id to an index of an ordered list (clamped) and answers the new order. */
export function moveTo(ids: string[], id: string, index: number): string[] {
  const rest = ids.filter((other) => other !== id);
  const at = Math.max(0, Math.min(index, rest.length));
  return [...rest.slice(0, at), id, ...rest.slice(at)];
}

/** Invitation codes: 10 characters of an unambiguous alphabet, from 60 bits of randomness. */
const CODE_ALPHABET = 'abcdefghjkmnpqrstuvwxyzABCDEFGHJKMNPQRSTUVWXYZ23456789';
function newInvitationCode(): string {
  const bytes = randomBytes(10);
  let code = '';
  for (const byte of bytes) code += CODE_ALPHABET[byte % CODE_ALPHABET.length];
  return code;
}

export class GroupsRepository {
  constructor(private readonly db: Db) {}

  // ---- groups

  /** A new group with its creator, the default role and a first text channel. */
  create(input: { name: string; description: string; isOpen: boolean; creatorId: string }): GroupRow {
    const now = new Date().toISOString();
    const id = newId();
    this.db.transaction(() => {
      statement(
        this.db,
        'INSERT INTO groups (id, name, description, is_open, creator_id, created_at) VALUES (?, ?, ?, ?, ?, ?)',
      ).run(id, input.name, input.description, input.isOpen ? 1 : 0, input.creatorId, now);
      const permissions = Object.fromEntries(DEFAULT_ROLE_FLAGS.map((flag) => [flag, true]));
      const roleId = newId();
      statement(
        this.db,
        'INSERT INTO group_roles (id, group_id, name, color, position, permissions, is_default) VALUES (?, ?, ?, ?, 0, ?, 1)',
      ).run(roleId, id, DEFAULT_ROLE_NAME, DEFAULT_ROLE_COLOR, JSON.stringify(permissions));
      this.addMember(id, input.creatorId);
      this.createChannel(id, { name: FIRST_CHANNEL_NAME, type: 'text', categoryId: null });
    })();
    return this.find(id)!;
  }

  find(id: string): GroupRow | undefined {
    return statement(this.db, `${GROUP_SELECT} WHERE g.id = ?`).get(id) as GroupRow | undefined;
  }

  listOf(userId: string): GroupRow[] {
    return statement(
      this.db,
      `${GROUP_SELECT} JOIN group_members me ON me.group_id = g.id AND me.user_id = ? ORDER BY me.joined_at, g.id`,
    ).all(userId) as GroupRow[];
  }

  /**
   * Open groups the user is neither in nor banned from whose name holds `query` (any letter case
   * of ASCII), most active first: most members, then the latest message or post (the creation
   * when there is none). One page of `limit` from `offset`.
   */
  publicFor(userId: string, page: { limit: number; offset?: number; query?: string }): GroupRow[] {
    return statement(
      this.db,
      `SELECT o.* FROM (${GROUP_SELECT} WHERE g.is_open = 1
         AND (@query = '' OR instr(lower(g.name), lower(@query)) > 0)
         AND NOT EXISTS (SELECT 1 FROM group_members m WHERE m.group_id = g.id AND m.user_id = @user)
         AND NOT EXISTS (SELECT 1 FROM group_bans b WHERE b.group_id = g.id AND b.user_id = @user)) o
       ORDER BY o.member_count DESC,
         max(
           o.created_at,
           coalesce((SELECT max(p.created_at) FROM group_posts p WHERE p.group_id = o.id), ''),
           coalesce((SELECT max((SELECT gm.created_at FROM group_messages gm WHERE gm.channel_id = c.id
                                 ORDER BY gm.seq DESC LIMIT 1))
                     FROM group_channels c WHERE c.group_id = o.id), '')
         ) DESC,
         o.id
       LIMIT @limit OFFSET @offset`,
    ).all({ user: userId, query: page.query ?? '', limit: page.limit, offset: page.offset ?? 0 }) as GroupRow[];
  }

  update(id: string, fields: { name?: string; description?: string; isOpen?: boolean; image?: string | null }): void {
    const group = this.find(id);
    if (!group) return;
    statement(this.db, 'UPDATE groups SET name = ?, description = ?, is_open = ?, image = ? WHERE id = ?').run(
      fields.name ?? group.name,
      fields.description ?? group.description,
      fields.isOpen === undefined ? group.is_open : fields.isOpen ? 1 : 0,
      fields.image === undefined ? group.image : fields.image,
      id,
    );
  }

  delete(id: string): void {
    statement(this.db, 'DELETE FROM groups WHERE id = ?').run(id);
  }

  /** The stored files of the group (its image and its members' uploads). */
  uploadPaths(id: string): string[] {
    return (
      statement(this.db, "SELECT path FROM uploads WHERE scope = ? AND kind IN ('group-image', 'group-file')").all(
        id,
      ) as {
        path: string;
      }[]
    ).map((row) => row.path);
  }

  // ---- members

  members(groupId: string): MemberRow[] {
    return statement(this.db, `${MEMBER_SELECT} WHERE m.group_id = ? ORDER BY m.joined_at, m.id`).all(
      groupId,
    ) as MemberRow[];
  }

  member(groupId: string, userId: string): MemberRow | undefined {
    return statement(this.db, `${MEMBER_SELECT} WHERE m.group_id = ? AND m.user_id = ?`).get(groupId, userId) as
      MemberRow | undefined;
  }

  memberIds(groupId: string): string[] {
    return (
      statement(this.db, 'SELECT user_id FROM group_members WHERE group_id = ?').all(groupId) as { user_id: string }[]
    ).map((row) => row.user_id);
  }

  isMember(groupId: string, userId: string): boolean {
    return (
      statement(this.db, 'SELECT 1 FROM group_members WHERE group_id = ? AND user_id = ?').get(groupId, userId) !==
      undefined
    );
  }

  /** Users who share at least one group with the user. */
  coMemberIds(userId: string): string[] {
    return (
      statement(
        this.db,
        `SELECT DISTINCT other.user_id FROM group_members me
           JOIN group_members other ON other.group_id = me.group_id AND other.user_id <> me.user_id
         WHERE me.user_id = ?`,
      ).all(userId) as { user_id: string }[]
    ).map((row) => row.user_id);
  }

  /** Whether the two users share a group. */
  shareGroup(userId: string, otherId: string): boolean {
    return (
      statement(
        this.db,
        `SELECT 1 FROM group_members a JOIN group_members b ON b.group_id = a.group_id
         WHERE a.user_id = ? AND b.user_id = ? LIMIT 1`,
      ).get(userId, otherId) !== undefined
    );
  }

  /** Adds a member with the default role; answers false when they were one already. */
  addMember(groupId: string, userId: string): boolean {
    return this.db.transaction(() => {
      const inserted = statement(
        this.db,
        'INSERT OR IGNORE INTO group_members (id, group_id, user_id, joined_at) VALUES (?, ?, ?, ?)',
      ).run(newId(), groupId, userId, new Date().toISOString());
      if (inserted.changes === 0) return false;
      const defaultRole = this.defaultRole(groupId);
      if (defaultRole) this.assignRole(groupId, userId, defaultRole.id);
      return true;
    })();
  }

  removeMember(groupId: string, userId: string): void {
    statement(this.db, 'DELETE FROM group_members WHERE group_id = ? AND user_id = ?').run(groupId, userId);
  }

  setMutedUntil(groupId: string, userId: string, until: string | null): void {
    statement(this.db, 'UPDATE group_members SET muted_until = ? WHERE group_id = ? AND user_id = ?').run(
      until,
      groupId,
      userId,
    );
  }

  // ---- bans

  isBanned(groupId: string, userId: string): boolean {
    return (
      statement(this.db, 'SELECT 1 FROM group_bans WHERE group_id = ? AND user_id = ?').get(groupId, userId) !==
      undefined
    );
  }

  /** Bans and removes in one step, so that no request sees the user both banned and a member. */
  ban(groupId: string, userId: string, bannedBy: string): void {
    this.db.transaction(() => {
      statement(
        this.db,
        'INSERT OR IGNORE INTO group_bans (group_id, user_id, banned_by, banned_at) VALUES (?, ?, ?, ?)',
      ).run(groupId, userId, bannedBy, new Date().toISOString());
      this.removeMember(groupId, userId);
    })();
  }

  // ---- roles

  roles(groupId: string): RoleRow[] {
    return statement(this.db, 'SELECT * FROM group_roles WHERE group_id = ? ORDER BY is_default, position, id').all(
      groupId,
    ) as RoleRow[];
  }

  role(groupId: string, roleId: string): RoleRow | undefined {
    return statement(this.db, 'SELECT * FROM group_roles WHERE group_id = ? AND id = ?').get(groupId, roleId) as
      RoleRow | undefined;
  }

  defaultRole(groupId: string): RoleRow | undefined {
    return statement(this.db, 'SELECT * FROM group_roles WHERE group_id = ? AND is_default = 1').get(groupId) as
      RoleRow | undefined;
  }

  /** A new role goes just above the default role. */
  createRole(groupId: string, input: { name: string; color: string }): RoleRow {
    const id = newId();
    this.db.transaction(() => {
      const order = this.roles(groupId).map((role) => role.id);
      statement(
        this.db,
        "INSERT INTO group_roles (id, group_id, name, color, position, permissions, is_default) VALUES (?, ?, ?, ?, 0, '{}', 0)",
      ).run(id, groupId, input.name, input.color);
      this.renumberRoles([...order.slice(0, -1), id, ...order.slice(-1)]);
    })();
    return this.role(groupId, id)!;
  }

  updateRole(
    groupId: string,
    roleId: string,
    fields: { name?: string; color?: string; permissions?: GroupRolePermissions },
  ): void {
    const role = this.role(groupId, roleId);
    if (!role) return;
    statement(this.db, 'UPDATE group_roles SET name = ?, color = ?, permissions = ? WHERE id = ?').run(
      fields.name ?? role.name,
      fields.color ?? role.color,
      fields.permissions ? JSON.stringify(fields.permissions) : role.permissions,
      roleId,
    );
  }

  /** Places the role at an index of the role list; the default role stays last. */
  moveRole(groupId: string, roleId: string, index: number): void {
    this.db.transaction(() => {
      const roles = this.roles(groupId);
      const movable = roles.filter((role) => role.is_default === 0).map((role) => role.id);
      const defaults = roles.filter((role) => role.is_default === 1).map((role) => role.id);
      this.renumberRoles([...moveTo(movable, roleId, index), ...defaults]);
    })();
  }

  deleteRole(groupId: string, roleId: string): void {
    this.db.transaction(() => {
      statement(this.db, 'DELETE FROM group_roles WHERE group_id = ? AND id = ?').run(groupId, roleId);
      this.renumberRoles(this.roles(groupId).map((role) => role.id));
      this.dropRoleFromOverrides(groupId, roleId);
    })();
  }

  assignRole(groupId: string, userId: string, roleId: string): void {
    statement(this.db, 'INSERT OR IGNORE INTO group_member_roles (group_id, user_id, role_id) VALUES (?, ?, ?)').run(
      groupId,
      userId,
      roleId,
    );
  }

  unassignRole(groupId: string, userId: string, roleId: string): void {
    statement(this.db, 'DELETE FROM group_member_roles WHERE group_id = ? AND user_id = ? AND role_id = ?').run(
      groupId,
      userId,
      roleId,
    );
  }

  private renumberRoles(ids: string[]): void {
    ids.forEach((id, position) =>
      statement(this.db, 'UPDATE group_roles SET position = ? WHERE id = ?').run(position, id),
    );
  }

  /** Overrides of a deleted role go with it. */
  private dropRoleFromOverrides(groupId: string, roleId: string): void {
    for (const channel of this.channels(groupId)) {
      const overrides = JSON.parse(channel.permissions) as ChannelPermissionOverride[];
      const kept = overrides.filter((entry) => entry.roleId !== roleId);
      if (kept.length !== overrides.length) this.updateChannel(channel.id, { permissions: kept });
    }
    for (const category of this.categories(groupId)) {
      const overrides = JSON.parse(category.permissions) as CategoryRoleOverride[];
      const kept = overrides.filter((entry) => entry.roleId !== roleId);
      if (kept.length !== overrides.length) this.updateCategory(category.id, { permissions: kept });
    }
  }

  // ---- categories

  categories(groupId: string): CategoryRow[] {
    return statement(this.db, 'SELECT * FROM group_categories WHERE group_id = ? ORDER BY position, id').all(
      groupId,
    ) as CategoryRow[];
  }

  category(groupId: string, categoryId: string): CategoryRow | undefined {
    return statement(this.db, 'SELECT * FROM group_categories WHERE group_id = ? AND id = ?').get(
      groupId,
      categoryId,
    ) as CategoryRow | undefined;
  }

  createCategory(groupId: string, name: string): CategoryRow {
    const id = newId();
    const position = this.categories(groupId).length;
    statement(this.db, 'INSERT INTO group_categories (id, group_id, name, position) VALUES (?, ?, ?, ?)').run(
      id,
      groupId,
      name,
      position,
    );
    return this.category(groupId, id)!;
  }

  updateCategory(
    categoryId: string,
    fields: { name?: string; permissions?: CategoryRoleOverride[]; memberOverrides?: CategoryMemberOverride[] },
  ): void {
    const row = statement(this.db, 'SELECT * FROM group_categories WHERE id = ?').get(categoryId) as
      CategoryRow | undefined;
    if (!row) return;
    statement(this.db, 'UPDATE group_categories SET name = ?, permissions = ?, member_overrides = ? WHERE id = ?').run(
      fields.name ?? row.name,
      fields.permissions ? JSON.stringify(fields.permissions) : row.permissions,
      fields.memberOverrides ? JSON.stringify(fields.memberOverrides) : row.member_overrides,
      categoryId,
    );
  }

  moveCategory(groupId: string, categoryId: string, index: number): void {
    this.db.transaction(() => {
      const order = moveTo(
        this.categories(groupId).map((category) => category.id),
        categoryId,
        index,
      );
      order.forEach((id, position) =>
        statement(this.db, 'UPDATE group_categories SET position = ? WHERE id = ?').run(position, id),
      );
    })();
  }

  /** Its channels become uncategorised, at the end of their lists. */
  deleteCategory(groupId: string, categoryId: string): void {
    this.db.transaction(() => {
      const moved = this.channels(groupId).filter((channel) => channel.category_id === categoryId);
      for (const channel of moved) this.moveChannelToCategory(groupId, channel.id, null);
      statement(this.db, 'DELETE FROM group_categories WHERE group_id = ? AND id = ?').run(groupId, categoryId);
      this.categories(groupId).forEach((category, position) =>
        statement(this.db, 'UPDATE group_categories SET position = ? WHERE id = ?').run(position, category.id),
      );
    })();
  }

  // ---- channels

  channels(groupId: string): ChannelRow[] {
    return statement(this.db, 'SELECT * FROM group_channels WHERE group_id = ? ORDER BY position, created_at, id').all(
      groupId,
    ) as ChannelRow[];
  }

  channel(groupId: string, channelId: string): ChannelRow | undefined {
    return statement(this.db, 'SELECT * FROM group_channels WHERE group_id = ? AND id = ?').get(groupId, channelId) as
      ChannelRow | undefined;
  }

  /** The channels of one list: the same category and type group, in order. */
  private siblings(groupId: string, categoryId: string | null, type: GroupChannelType, except?: string): ChannelRow[] {
    const group = typeGroupOf(type);
    return this.channels(groupId).filter(
      (channel) => channel.category_id === categoryId && typeGroupOf(channel.type) === group && channel.id !== except,
    );
  }

  createChannel(
    groupId: string,
    input: { name: string; type: GroupChannelType; categoryId: string | null },
  ): ChannelRow {
    const id = newId();
    const position = this.siblings(groupId, input.categoryId, input.type).length;
    statement(
      this.db,
      'INSERT INTO group_channels (id, group_id, category_id, name, type, position, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
    ).run(id, groupId, input.categoryId, input.name, input.type, position, new Date().toISOString());
    return this.channel(groupId, id)!;
  }

  updateChannel(
    channelId: string,
    fields: {
      name?: string;
      description?: string;
      isNSFW?: boolean;
      slowMode?: number;
      permissions?: ChannelPermissionOverride[];
    },
  ): void {
    const row = statement(this.db, 'SELECT * FROM group_channels WHERE id = ?').get(channelId) as
      ChannelRow | undefined;
    if (!row) return;
    statement(
      this.db,
      'UPDATE group_channels SET name = ?, description = ?, is_nsfw = ?, slow_mode = ?, permissions = ? WHERE id = ?',
    ).run(
      fields.name ?? row.name,
      fields.description ?? row.description,
      fields.isNSFW === undefined ? row.is_nsfw : fields.isNSFW ? 1 : 0,
      fields.slowMode ?? row.slow_mode,
      fields.permissions ? JSON.stringify(fields.permissions) : row.permissions,
      channelId,
    );
  }

  /** Places the channel at an index of its own list and renumbers that list. */
  moveChannel(groupId: string, channelId: string, index: number): void {
    this.db.transaction(() => {
      const channel = this.channel(groupId, channelId);
      if (!channel) return;
      const order = moveTo(
        this.siblings(groupId, channel.category_id, channel.type).map((row) => row.id),
        channelId,
        index,
      );
      this.renumberChannels(order);
    })();
  }

  /** Moves the channel to the end of its list in another category (null: uncategorised). */
  moveChannelToCategory(groupId: string, channelId: string, categoryId: string | null): void {
    this.db.transaction(() => {
      const channel = this.channel(groupId, channelId);
      if (!channel || channel.category_id === categoryId) return;
      const position = this.siblings(groupId, categoryId, channel.type).length;
      statement(this.db, 'UPDATE group_channels SET category_id = ?, position = ? WHERE id = ?').run(
        categoryId,
        position,
        channelId,
      );
      this.renumberChannels(this.siblings(groupId, channel.category_id, channel.type).map((row) => row.id));
    })();
  }

  deleteChannel(groupId: string, channelId: string): void {
    this.db.transaction(() => {
      const channel = this.channel(groupId, channelId);
      if (!channel) return;
      statement(this.db, 'DELETE FROM group_channels WHERE id = ?').run(channelId);
      this.renumberChannels(this.siblings(groupId, channel.category_id, channel.type).map((row) => row.id));
    })();
  }

  private renumberChannels(ids: string[]): void {
    ids.forEach((id, position) =>
      statement(this.db, 'UPDATE group_channels SET position = ? WHERE id = ?').run(position, id),
    );
  }

  // ---- invitations

  invitations(groupId: string): InvitationRow[] {
    return statement(this.db, 'SELECT * FROM group_invitations WHERE group_id = ? ORDER BY created_at, id').all(
      groupId,
    ) as InvitationRow[];
  }

  invitation(groupId: string, invitationId: string): InvitationRow | undefined {
    return statement(this.db, 'SELECT * FROM group_invitations WHERE group_id = ? AND id = ?').get(
      groupId,
      invitationId,
    ) as InvitationRow | undefined;
  }

  invitationByCode(code: string): InvitationRow | undefined {
    return statement(this.db, 'SELECT * FROM group_invitations WHERE code = ?').get(code) as InvitationRow | undefined;
  }

  createInvitation(input: {
    groupId: string;
    createdBy: string;
    usageLimit: number | null;
    expiresAt: string | null;
  }): InvitationRow {
    const id = newId();
    const code = newInvitationCode();
    statement(
      this.db,
      `INSERT INTO group_invitations (id, group_id, code, created_by, usage_limit, expires_at, created_at)
       VALUES (?, ?, ?, ?, ?, ?, ?)`,
    ).run(id, input.groupId, code, input.createdBy, input.usageLimit, input.expiresAt, new Date().toISOString());
    return this.invitation(input.groupId, id)!;
  }

  deleteInvitation(groupId: string, invitationId: string): void {
    statement(this.db, 'DELETE FROM group_invitations WHERE group_id = ? AND id = ?').run(groupId, invitationId);
  }

  /**
   * Joins through an invitation in one step: the use is counted only while the code still has
   * uses left and has not expired, so that two users racing for the last use cannot both get in.
   */
  joinByInvitation(invitationId: string, groupId: string, userId: string, now: string): boolean {
    return this.db.transaction(() => {
      const spent = statement(
        this.db,
        `UPDATE group_invitations SET usage_count = usage_count + 1
         WHERE id = ? AND (usage_limit IS NULL OR usage_count < usage_limit) AND (expires_at IS NULL OR expires_at > ?)`,
      ).run(invitationId, now);
      if (spent.changes === 0) return false;
      this.addMember(groupId, userId);
      return true;
    })();
  }
}
