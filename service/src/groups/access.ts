// One look at a group's structure and a member's place in it, and the lookups other features use
// (peer-to-peer group transfers, voice rooms): all read the stored state at the moment of asking.
import type {
  ChannelPermissionOverride,
  GroupChannelType,
  GroupPermissions,
  GroupRolePermissions,
} from '@velmora/contract';
import type { GroupCommentRow, GroupHomeRepository, GroupPostRow } from '../repositories/group-home';
import type { CategoryRow, ChannelRow, GroupRow, GroupsRepository, MemberRow, RoleRow } from '../repositories/groups';
import {
  canViewChannel,
  channelRights,
  groupPermissions,
  highestRank,
  isAdministrator,
  outranks,
  roleBelow,
  type CategorySnapshot,
  type ChannelRights,
  type ChannelSnapshot,
  type GroupSnapshot,
  type MemberSnapshot,
  type RoleSnapshot,
} from './permissions';

export function parseJson<T>(text: string, fallback: T): T {
  try {
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

export function roleSnapshot(row: RoleRow): RoleSnapshot {
  return {
    id: row.id,
    position: row.position,
    permissions: parseJson<GroupRolePermissions>(row.permissions, {}),
    isDefault: row.is_default === 1,
  };
}

export function memberSnapshot(row: MemberRow): MemberSnapshot {
  return {
    userId: row.user_id,
    roleIds: row.role_ids ? row.role_ids.split(',') : [],
    mutedUntil: row.muted_until ? Date.parse(row.muted_until) : null,
  };
}

export function channelSnapshot(row: ChannelRow): ChannelSnapshot {
  return {
    id: row.id,
    categoryId: row.category_id,
    permissions: parseJson<ChannelPermissionOverride[]>(row.permissions, []),
  };
}

export function categorySnapshot(row: CategoryRow): CategorySnapshot {
  return {
    id: row.id,
    permissions: parseJson(row.permissions, []),
    memberOverrides: parseJson(row.member_overrides, []),
  };
}

/** A group with its roles, categories and channels, read once for one decision. */
export class GroupView {
  readonly snapshot: GroupSnapshot;
  private readonly categoryById: Map<string, CategoryRow>;

  constructor(
    readonly row: GroupRow,
    readonly roles: RoleRow[],
    readonly categories: CategoryRow[],
    readonly channels: ChannelRow[],
  ) {
    this.snapshot = { creatorId: row.creator_id, roles: roles.map(roleSnapshot) };
    this.categoryById = new Map(categories.map((category) => [category.id, category]));
  }

  get id(): string {
    return this.row.id;
  }

  channel(channelId: string): ChannelRow | undefined {
    return this.channels.find((channel) => channel.id === channelId);
  }

  role(roleId: string): RoleRow | undefined {
    return this.roles.find((role) => role.id === roleId);
  }

  categoryOf(channel: ChannelRow): CategorySnapshot | null {
    const category = channel.category_id ? this.categoryById.get(channel.category_id) : undefined;
    return category ? categorySnapshot(category) : null;
  }

  permissions(member: MemberSnapshot | null, now = Date.now()): GroupPermissions {
    return groupPermissions(this.snapshot, member, now);
  }

  isAdministrator(member: MemberSnapshot | null): boolean {
    return isAdministrator(this.snapshot, member);
  }

  canView(member: MemberSnapshot | null, channel: ChannelRow): boolean {
    return canViewChannel(this.snapshot, member, channelSnapshot(channel), this.categoryOf(channel));
  }

  rights(member: MemberSnapshot | null, channel: ChannelRow, now = Date.now()): ChannelRights {
    return channelRights(this.snapshot, member, channelSnapshot(channel), this.categoryOf(channel), now);
  }

  outranks(actor: MemberSnapshot, target: MemberSnapshot): boolean {
    return outranks(this.snapshot, actor, target);
  }

  roleBelow(actor: MemberSnapshot, role: RoleRow): boolean {
    return roleBelow(this.snapshot, actor, roleSnapshot(role));
  }

  rank(member: MemberSnapshot): number {
    return highestRank(this.snapshot, member);
  }
}

/** Of the given group posts, those the user saved. */
export type SavedPostsLookup = (userId: string, postIds: string[]) => Set<string>;

/** A group post with what a reader of it is shown beside it. */
export interface ReadableGroupPost {
  post: GroupPostRow;
  group: GroupRow;
  likes: string[];
  comments: GroupCommentRow[];
}

/** What one channel allows one user right now; `canView` false for non-members. */
export interface ChannelAccessAnswer extends ChannelRights {
  channelType: GroupChannelType;
}

/**
 * Membership and permission lookups for other features. Every answer reads the stored state at
 * the moment of asking, so a kick, ban, role change or override takes effect at once.
 */
export class GroupAccess {
  private savedLookup: SavedPostsLookup = () => new Set();
  private readonly changeListeners: ((groupId: string) => void)[] = [];

  constructor(
    private readonly groups: GroupsRepository,
    private readonly home: GroupHomeRepository,
  ) {}

  /** The saved-posts store answers which group posts a user saved (`isSavedByMe`). */
  setSavedPostsLookup(lookup: SavedPostsLookup): void {
    this.savedLookup = lookup;
  }

  /** Called after every stored change of a group (members, roles, overrides, channels, deletion). */
  onGroupChanged(listener: (groupId: string) => void): void {
    this.changeListeners.push(listener);
  }

  groupChanged(groupId: string): void {
    for (const listener of this.changeListeners) listener(groupId);
  }

  savedPosts(userId: string, postIds: string[]): Set<string> {
    return postIds.length === 0 ? new Set() : this.savedLookup(userId, postIds);
  }

  /** Whether the user may see a group post (saves and reports of "groupPost"): members of its group. */
  canSeeGroupPost(userId: string, postId: string): boolean {
    const post = this.home.postById(postId);
    return post !== undefined && this.groups.isMember(post.group_id, userId);
  }

  /**
   * Of the given group posts, those the user may see now (member of the post's group), with
   * their group, likes and comments, in the order given. Missing posts are left out.
   */
  readablePosts(userId: string, postIds: string[]): ReadableGroupPost[] {
    const posts = postIds
      .map((id) => this.home.postById(id))
      .filter((post): post is GroupPostRow => post !== undefined && this.groups.isMember(post.group_id, userId));
    if (posts.length === 0) return [];
    const ids = posts.map((post) => post.id);
    const likes = this.home.likesOf(ids);
    const comments = this.home.commentsOf(ids);
    const groups = new Map<string, GroupRow | undefined>();
    const result: ReadableGroupPost[] = [];
    for (const post of posts) {
      if (!groups.has(post.group_id)) groups.set(post.group_id, this.groups.find(post.group_id));
      const group = groups.get(post.group_id);
      if (!group) continue;
      result.push({ post, group, likes: likes.get(post.id) ?? [], comments: comments.get(post.id) ?? [] });
    }
    return result;
  }

  /** The group with its structure, or null. */
  view(groupId: string): GroupView | null {
    const row = this.groups.find(groupId);
    if (!row) return null;
    return new GroupView(
      row,
      this.groups.roles(groupId),
      this.groups.categories(groupId),
      this.groups.channels(groupId),
    );
  }

  member(groupId: string, userId: string): MemberSnapshot | null {
    const row = this.groups.member(groupId, userId);
    return row ? memberSnapshot(row) : null;
  }

  isMember(groupId: string, userId: string): boolean {
    return this.groups.isMember(groupId, userId);
  }

  /** Every member's user id. */
  memberIds(groupId: string): string[] {
    return this.groups.memberIds(groupId);
  }

  /** The group-wide flags of the user (all false for a non-member). */
  permissions(groupId: string, userId: string): GroupPermissions | null {
    const view = this.view(groupId);
    return view ? view.permissions(this.member(groupId, userId)) : null;
  }

  /** What the user may do in the channel: view, write, manage messages, connect, speak. Null: no such channel. */
  channelAccess(groupId: string, channelId: string, userId: string): ChannelAccessAnswer | null {
    const view = this.view(groupId);
    const channel = view?.channel(channelId);
    if (!view || !channel) return null;
    return { ...view.rights(this.member(groupId, userId), channel), channelType: channel.type };
  }

  /** The members who may view the channel (empty for an unknown channel). */
  channelViewers(groupId: string, channelId: string): string[] {
    const view = this.view(groupId);
    const channel = view?.channel(channelId);
    if (!view || !channel) return [];
    return this.groups
      .members(groupId)
      .map(memberSnapshot)
      .filter((member) => view.canView(member, channel))
      .map((member) => member.userId);
  }

  /** The rank of the user's highest role: lower is higher; the creator -Infinity; non-members null. */
  rank(groupId: string, userId: string): number | null {
    const view = this.view(groupId);
    const member = this.member(groupId, userId);
    return view && member ? view.rank(member) : null;
  }

  /** Whether the actor stands above the target (never over the creator or oneself). */
  outranks(groupId: string, actorId: string, targetId: string): boolean {
    const view = this.view(groupId);
    const actor = this.member(groupId, actorId);
    const target = this.member(groupId, targetId);
    return Boolean(view && actor && target && view.outranks(actor, target));
  }
}
