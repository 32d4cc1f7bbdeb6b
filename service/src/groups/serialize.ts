// Stored rows as the contract describes them, for one viewer.
import type {
  ForwardedFrom,
  GroupAttachment,
  GroupCategory,
  GroupChannel,
  GroupChannelMessage,
  GroupInvitation,
  GroupMember,
  GroupMessageType,
  GroupPost,
  GroupPostAuthor,
  GroupRecord,
  GroupRole,
  GroupStory,
  GroupSummaryAnswer,
  SlowModeSeconds,
} from '@velmora/contract';
import type { GroupCommentRow, GroupPostRow, GroupStoryRow } from '../repositories/group-home';
import type { GroupMessageRow, MessageExtras } from '../repositories/group-messages';
import type { CategoryRow, ChannelRow, GroupRow, InvitationRow, MemberRow, RoleRow } from '../repositories/groups';
import { categorySnapshot, channelSnapshot, memberSnapshot, parseJson, roleSnapshot, type GroupView } from './access';
import type { MemberSnapshot } from './permissions';

export function groupSummary(row: GroupRow): GroupSummaryAnswer {
  return {
    _id: row.id,
    groupName: row.name,
    groupDescription: row.description,
    groupImage: row.image,
    isOpen: row.is_open === 1,
    memberCount: row.member_count,
    creator: { _id: row.creator_id, name: row.creator_name },
  };
}

export function memberAnswer(row: MemberRow, now = Date.now()): GroupMember {
  const member: GroupMember = {
    _id: row.id,
    memberID: {
      _id: row.user_id,
      name: row.user_name,
      profileImage: row.profile_image,
      picture: row.picture,
      status: row.status,
    },
    joinedAt: row.joined_at,
    roles: [...memberSnapshot(row).roleIds],
  };
  if (row.nickname) member.nickname = row.nickname;
  if (row.muted_until && Date.parse(row.muted_until) > now) member.mutedUntil = row.muted_until;
  return member;
}

export function roleAnswer(row: RoleRow): GroupRole {
  const snapshot = roleSnapshot(row);
  return {
    _id: row.id,
    roleName: row.name,
    roleColor: row.color,
    position: row.position,
    permissions: snapshot.permissions,
    isDefault: snapshot.isDefault,
  };
}

export function categoryAnswer(row: CategoryRow): GroupCategory {
  const snapshot = categorySnapshot(row);
  return {
    _id: row.id,
    categoryName: row.name,
    position: row.position,
    permissions: [...snapshot.permissions],
    memberOverrides: [...snapshot.memberOverrides],
  };
}

export function channelAnswer(view: GroupView, row: ChannelRow, member: MemberSnapshot | null): GroupChannel {
  const rights = view.rights(member, row);
  return {
    _id: row.id,
    channelName: row.name,
    channelType: row.type,
    categoryId: row.category_id,
    position: row.position,
    channelDescription: row.description,
    isNSFW: row.is_nsfw === 1,
    slowMode: row.slow_mode as SlowModeSeconds,
    permissions: [...channelSnapshot(row).permissions],
    myAccess: {
      canWrite: rights.canWrite,
      canManageMessages: rights.canManageMessages,
      canConnect: rights.canConnect,
      canSpeak: rights.canSpeak,
    },
  };
}

/**
 * The group as the viewer may see it: members get the channels they may view, and the categories
 * holding one of them (all of them for those who manage channels); non-members the summary only.
 */
export function groupRecord(view: GroupView, members: MemberRow[], viewer: MemberSnapshot | null): GroupRecord {
  const permissions = view.permissions(viewer);
  const summary = groupSummary(view.row);
  if (!viewer) {
    return {
      ...summary,
      members: [],
      roles: [],
      channels: [],
      categories: [],
      myPermissions: permissions,
      createdAt: view.row.created_at,
    };
  }
  const channels = view.channels.filter((channel) => view.canView(viewer, channel));
  const used = new Set(channels.map((channel) => channel.category_id));
  const categories = permissions.manageChannels
    ? view.categories
    : view.categories.filter((category) => used.has(category.id));
  return {
    ...summary,
    memberCount: members.length,
    members: members.map((row) => memberAnswer(row)),
    roles: view.roles.map(roleAnswer),
    channels: channels.map((channel) => channelAnswer(view, channel, viewer)),
    categories: categories.map(categoryAnswer),
    myPermissions: permissions,
    createdAt: view.row.created_at,
  };
}

export function invitationAnswer(row: InvitationRow): GroupInvitation {
  const invitation: GroupInvitation = {
    _id: row.id,
    code: row.code,
    usageCount: row.usage_count,
    createdAt: row.created_at,
    createdBy: row.created_by,
  };
  if (row.usage_limit !== null) invitation.usageLimit = row.usage_limit;
  if (row.expires_at !== null) invitation.expiresAt = row.expires_at;
  return invitation;
}

/**
 * A channel message for one viewer. View-once content never travels in lists or events: it goes
 * out only in the answer to the viewer's own reveal (`revealed`).
 */
export function messageAnswer(row: GroupMessageRow, extras: MessageExtras, revealed = false): GroupChannelMessage {
  const hidden = row.is_single_use === 1 && !revealed;
  const reads = extras.reads.get(row.id) ?? [];
  const message: GroupChannelMessage = {
    _id: row.id,
    groupId: row.group_id,
    channelId: row.channel_id,
    sender: { _id: row.sender_id, name: row.sender_name, profileImage: row.sender_image },
    content: hidden ? '' : row.content,
    createdAt: row.created_at,
    messageType: row.message_type as GroupMessageType,
    attachments: hidden ? [] : parseJson<GroupAttachment[]>(row.attachments, []),
    isSingleUse: row.is_single_use === 1,
    isExpired: row.expired_content_deleted_at !== null,
    isEdited: row.edited_at !== null,
    editHistory: hidden ? [] : (extras.edits.get(row.id) ?? []),
    reactions: extras.reactions.get(row.id) ?? [],
    readBy: reads,
    readCount: reads.length,
    isPinned: row.is_pinned === 1,
  };
  if (!hidden) {
    if (row.file_url !== null) message.fileUrl = row.file_url;
    if (row.file_name !== null) message.fileName = row.file_name;
    if (row.file_size !== null) message.fileSize = row.file_size;
    if (row.mime_type !== null) message.mimeType = row.mime_type;
    if (row.magnet_uri !== null) message.magnetURI = row.magnet_uri;
  }
  if (row.reply_to_id !== null) message.replyTo = row.reply_to_id;
  const viewedAt = extras.views.get(row.id);
  if (viewedAt) message.viewedAt = viewedAt;
  if (row.expires_at !== null) message.expiresAt = row.expires_at;
  if (row.expired_content_deleted_at !== null) message.expiredContentDeletedAt = row.expired_content_deleted_at;
  if (row.edited_at !== null) message.editedAt = row.edited_at;
  if (row.forwarded_from !== null)
    message.forwardedFrom = parseJson<ForwardedFrom | undefined>(row.forwarded_from, undefined);
  return message;
}

function author(id: string, name: string, image: string | null, picture: string | null): GroupPostAuthor {
  return { _id: id, name, profileImage: image, picture };
}

export function commentAnswer(row: GroupCommentRow) {
  return {
    _id: row.id,
    commenterId: author(row.user_id, row.user_name, row.profile_image, row.picture),
    commentText: row.text,
    createdAt: row.created_at,
  };
}

export function postAnswer(
  row: GroupPostRow,
  likes: string[],
  comments: GroupCommentRow[],
  commentCount: number,
  isSavedByMe: boolean,
): GroupPost {
  return {
    _id: row.id,
    groupId: row.group_id,
    author: author(row.author_id, row.author_name, row.author_image, row.author_picture),
    postText: row.text,
    postMedia: parseJson<string[]>(row.media, []),
    likes,
    comments: comments.map(commentAnswer),
    commentCount,
    createdAt: row.created_at,
    isPinned: row.is_pinned === 1,
    isSavedByMe,
  };
}

export function storyAnswer(row: GroupStoryRow, likes: string[]): GroupStory {
  const by = author(row.author_id, row.author_name, row.author_image, row.author_picture);
  const story: GroupStory = {
    _id: row.id,
    groupId: row.group_id,
    author: by,
    createdBy: by,
    storyText: row.text,
    storyMedia: parseJson<string[]>(row.media, []),
    likes,
    createdAt: row.created_at,
    expiresAt: row.expires_at,
  };
  if (row.audience_role_id) story.audienceRoleId = row.audience_role_id;
  return story;
}
