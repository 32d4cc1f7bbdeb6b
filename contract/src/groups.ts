// Groups: membership, invitations, moderation, structure (channels, categories, roles and their
// permission overrides), text channels, the group home (posts and stories) and to-do boards.
// The service decides what each member may see and do; the interface only reads `myPermissions`
// (and `myAccess` on each channel) and edits the stored settings.
import type { ForwardedFrom, ReactionEntry } from './directMessages';
import type { UserStatus } from './users';

// ---------------------------------------------------------------------------------------------
// Permissions

/** The role flags, in the order and groups of the role editor. */
export const GROUP_PERMISSION_FLAGS = [
  // "Genel İzinler"
  'manageGroup',
  'manageChannels',
  'manageRoles',
  'manageMembers',
  // "Moderasyon"
  'kickMembers',
  'banMembers',
  'manageMessages',
  'pinMessages',
  // "İçerik"
  'sendMessages',
  'attachFiles',
  'addReactions',
  'useVoice',
  'createPosts',
  'createStories',
  'createInvites',
  'mentionEveryone',
] as const;
export type GroupPermissionFlag = (typeof GROUP_PERMISSION_FLAGS)[number];

/** What a role grants, as stored: a flag that is absent is not granted. */
export type GroupRolePermissions = Partial<Record<GroupPermissionFlag, boolean>>;

/** What the signed-in user may do in a group: every flag present; all false for non-members. */
export type GroupPermissions = Record<GroupPermissionFlag, boolean>;

/** The flags of the default role "everyone" of a new group: content and invitations. */
export const DEFAULT_ROLE_FLAGS: readonly GroupPermissionFlag[] = [
  'sendMessages',
  'attachFiles',
  'addReactions',
  'useVoice',
  'createPosts',
  'createStories',
  'createInvites',
];

/** The name of the default role every member holds. */
export const DEFAULT_ROLE_NAME = 'everyone';

/**
 * What an invitation code may look like in a link ("/chat?invite=CODE", "velmora://invite/CODE");
 * anything else is refused before it reaches a page or a request.
 */
export const INVITE_CODE_PATTERN = /^[A-Za-z0-9_-]{1,64}$/;

/** The flags a channel override may set; absent means inherited. */
export const CHANNEL_OVERRIDE_FLAGS = [
  'canView',
  'canWrite',
  'canManageMessages',
  'canConnect',
  'canSpeak',
] as const;
export type ChannelOverrideFlag = (typeof CHANNEL_OVERRIDE_FLAGS)[number];

/** One role's override on a channel. Each flag true (allow), false (deny) or absent (inherited). */
export type ChannelPermissionOverride = { roleId: string } & Partial<
  Record<ChannelOverrideFlag, boolean>
>;

/** One role's view override on a category. */
export interface CategoryRoleOverride {
  roleId: string;
  canView: boolean;
}

/** One member's view override on a category; it outranks the category's role overrides. */
export interface CategoryMemberOverride {
  userId: string;
  canView: boolean;
}

/** What the signed-in user may do in one channel (it is listed only when they may view it). */
export interface ChannelAccess {
  canWrite: boolean;
  canManageMessages: boolean;
  canConnect: boolean;
  canSpeak: boolean;
}

// ---------------------------------------------------------------------------------------------
// The group record

export const GROUP_CHANNEL_TYPES = ['text', 'announcement', 'todo', 'voice'] as const;
export type GroupChannelType = (typeof GROUP_CHANNEL_TYPES)[number];
/** New channels are made only of these types. */
export const CREATABLE_CHANNEL_TYPES = ['text', 'todo', 'voice'] as const;
export type CreatableChannelType = (typeof CREATABLE_CHANNEL_TYPES)[number];

export const SLOW_MODE_VALUES = [0, 5, 10, 30, 60, 300] as const;
export type SlowModeSeconds = (typeof SLOW_MODE_VALUES)[number];

/** Lengths the service enforces. */
export const GROUP_LIMITS = {
  groupName: 100,
  groupDescription: 500,
  channelName: 50,
  channelDescription: 500,
  categoryName: 50,
  roleName: 50,
  messageContent: 4000,
  attachments: 10,
  postText: 5000,
  postMedia: 4,
  commentText: 1000,
  storyText: 200,
  todoTitle: 200,
  /** Bytes of one file of POST "/api/groups/:groupId/upload". */
  uploadBytes: 52_428_800,
  /** Messages of one page of a channel's history. */
  pageLimit: 100,
  /** Open groups of GET "/api/groups", and of one page of the group search. */
  publicGroups: 50,
  /** Characters of a group search. */
  searchQuery: 100,
} as const;

/** The user a membership names. */
export interface GroupMemberUser {
  _id: string;
  name: string;
  profileImage: string | null;
  picture: string | null;
  status: UserStatus;
}

export interface GroupMember {
  /** The membership id. */
  _id: string;
  memberID: GroupMemberUser;
  nickname?: string;
  joinedAt: string;
  /** Role ids; the default role is always among them. */
  roles: string[];
  /** Until when the member may not send messages nor create posts; absent when not muted. */
  mutedUntil?: string;
}

export interface GroupRole {
  _id: string;
  roleName: string;
  roleColor: string;
  /** Rank: lower is higher. The default role is always last. */
  position: number;
  permissions: GroupRolePermissions;
  isDefault: boolean;
}

export interface GroupChannel {
  _id: string;
  channelName: string;
  channelType: GroupChannelType;
  categoryId: string | null;
  /** Order within its category and type group (text-like, todo, voice). */
  position: number;
  channelDescription: string;
  isNSFW: boolean;
  slowMode: SlowModeSeconds;
  permissions: ChannelPermissionOverride[];
  myAccess: ChannelAccess;
}

export interface GroupCategory {
  _id: string;
  categoryName: string;
  position: number;
  permissions: CategoryRoleOverride[];
  memberOverrides: CategoryMemberOverride[];
}

export interface GroupCreator {
  _id: string;
  name: string;
}

/** An entry of the group lists. `groupImage` is a stored upload path or null. */
export interface GroupSummaryAnswer {
  _id: string;
  groupName: string;
  groupDescription: string;
  groupImage: string | null;
  isOpen: boolean;
  memberCount: number;
  creator: GroupCreator;
}

/**
 * The full group. A member gets the channels and categories they may view (a category with no
 * visible channel is left out for those who cannot manage channels); a non-member of an open
 * group gets the summary with empty lists and every permission false.
 */
export interface GroupRecord extends GroupSummaryAnswer {
  members: GroupMember[];
  roles: GroupRole[];
  channels: GroupChannel[];
  categories: GroupCategory[];
  myPermissions: GroupPermissions;
  createdAt: string;
}

// ---------------------------------------------------------------------------------------------
// Errors

/** Every refusal of a group route carries the Turkish text also as `message`, which screens show. */
export interface GroupErrorAnswer {
  success: false;
  error: string;
  message: string;
}

/** Answers that only report success. */
export interface GroupOkAnswer {
  success: true;
}

// ---------------------------------------------------------------------------------------------
// Lists, creation, membership, settings (REST)

/**
 * GET "/api/groups": the groups the user is in, and the most active open groups they are neither
 * in nor banned from (at most `GROUP_LIMITS.publicGroups`; every one is found through the search).
 */
export interface GroupsAnswer {
  success: true;
  myGroups: GroupSummaryAnswer[];
  publicGroups: GroupSummaryAnswer[];
}

/**
 * GET "/api/groups/search?q=&page=&limit=": open groups the user is neither in nor banned from
 * whose name holds `q` (empty: all), most active first (most members, then the latest message or
 * post), `limit` (at most `GROUP_LIMITS.publicGroups`) per page from page 1.
 */
export interface GroupSearchAnswer {
  success: true;
  groups: GroupSummaryAnswer[];
  hasMore: boolean;
}

/** POST "/api/groups". */
export interface CreateGroupRequest {
  groupName: string;
  groupDescription?: string;
  isOpen?: boolean;
}

/** POST "/api/groups", GET and PATCH "/api/groups/:groupId", POST ".../join". */
export interface GroupDetailAnswer {
  success: true;
  group: GroupRecord;
}

/**
 * PATCH "/api/groups/:groupId" (`manageGroup`). `groupImage`: a data URL
 * ("data:image/png;base64,...") of a PNG, JPEG, GIF or WebP image up to 5 MB, or null to remove it.
 */
export interface UpdateGroupRequest {
  groupName?: string;
  groupDescription?: string;
  isOpen?: boolean;
  groupImage?: string | null;
}

// POST ".../join" (open groups), POST ".../leave" (not the creator), DELETE "/api/groups/:groupId"
// (the creator only) take no body.

// ---------------------------------------------------------------------------------------------
// Invitations (REST)

export interface GroupInvitation {
  _id: string;
  code: string;
  usageCount: number;
  /** Absent: unlimited. */
  usageLimit?: number;
  /** Absent: never expires. */
  expiresAt?: string;
  createdAt: string;
  /** The user who made it. */
  createdBy: string;
}

/**
 * POST "/api/groups/:groupId/invitations" (`createInvites`). The interface sends an empty object;
 * by default an invitation lasts 7 days and has no use limit.
 */
export interface CreateInvitationRequest {
  /** 1 to 10000 uses. */
  usageLimit?: number;
  /** 60 seconds to 30 days; 0 makes an invitation that never expires. */
  expiresInSeconds?: number;
}

export interface InvitationAnswer {
  success: true;
  invitation: GroupInvitation;
}

/** GET "/api/groups/:groupId/invitations" (`createInvites`). */
export interface InvitationsAnswer {
  success: true;
  invitations: GroupInvitation[];
}

/** DELETE "/api/groups/:groupId/invitations" (own invitations with `createInvites`, any with `manageGroup`). */
export interface DeleteInvitationRequest {
  invitationId: string;
}

export const INVITATION_REFUSALS = ['expired', 'used-up', 'banned'] as const;
export type InvitationRefusal = (typeof INVITATION_REFUSALS)[number];

/**
 * GET and POST "/api/groups/invite/:code" (POST with an empty object). An unknown code answers
 * 404; an expired or used-up code `success` false with the reason. A banned user gets `success`
 * false with "banned" from GET, and 403 from POST (as from joining). A member gets
 * `alreadyMember` true and the code is not spent.
 */
export type InvitationLookupAnswer =
  | { success: true; group: GroupSummaryAnswer; alreadyMember: boolean }
  | { success: false; reason: InvitationRefusal; message: string };

// ---------------------------------------------------------------------------------------------
// Moderation (REST)

/** POST ".../kick" (`kickMembers`), ".../ban" (`banMembers`): only members below the actor's highest role. */
export interface ModerationRequest {
  targetUserId: string;
}

/** POST ".../mute" (`manageMembers`): `duration` in seconds, 1 to 30 days. */
export interface MuteRequest {
  targetUserId: string;
  duration: number;
}

export interface MuteAnswer {
  success: true;
  mutedUntil: string;
}

// ---------------------------------------------------------------------------------------------
// Structure (REST): channels, categories, roles

/** POST "/api/groups/:groupId/channels" (`manageChannels`). */
export interface CreateChannelRequest {
  channelName: string;
  channelType: CreatableChannelType;
  /** Absent or null: uncategorised. */
  categoryId?: string | null;
}

/**
 * PATCH "/api/groups/:groupId/channels/:channelId" (`manageChannels`): any of the members.
 * `position` is the destination index in its list (category and type group); `categoryId` moves it
 * to the end of that category's list (null: uncategorised), and with `syncPermissions` true its own
 * overrides are cleared so the category's apply. `permissions` replaces the stored overrides.
 */
export interface UpdateChannelRequest {
  channelName?: string;
  channelDescription?: string;
  isNSFW?: boolean;
  slowMode?: SlowModeSeconds;
  permissions?: ChannelPermissionOverride[];
  position?: number;
  categoryId?: string | null;
  syncPermissions?: boolean;
}

/** PATCH ".../channels/:channelId/permissions" (`manageChannels`): replaces the stored overrides. */
export interface ChannelPermissionsRequest {
  permissions: ChannelPermissionOverride[];
}

export interface ChannelAnswer {
  success: true;
  channel: GroupChannel;
}

/** POST "/api/groups/:groupId/categories" (`manageChannels`). */
export interface CreateCategoryRequest {
  categoryName: string;
}

/**
 * PATCH "/api/groups/:groupId/categories" (`manageChannels`): `categoryId` with any of the others.
 * `position` is the destination index among the categories; `permissions` and `memberOverrides`
 * replace the stored ones.
 */
export interface UpdateCategoryRequest {
  categoryId: string;
  categoryName?: string;
  position?: number;
  permissions?: CategoryRoleOverride[];
  memberOverrides?: CategoryMemberOverride[];
}

/** PATCH ".../categories/:categoryId/permissions" (`manageChannels`): replaces the role overrides. */
export interface CategoryPermissionsRequest {
  permissions: CategoryRoleOverride[];
}

/** DELETE "/api/groups/:groupId/categories" (`manageChannels`); its channels become uncategorised. */
export interface DeleteCategoryRequest {
  categoryId: string;
}

export interface CategoryAnswer {
  success: true;
  category: GroupCategory;
}

/** POST "/api/groups/:groupId/roles" (`manageGroup`); a new role is placed just above the default role. */
export interface CreateRoleRequest {
  roleName: string;
  /** "#RRGGBB"; "#99AAB5" when absent. */
  roleColor?: string;
}

/**
 * PATCH "/api/groups/:groupId/roles/:roleId" (`manageGroup`; roles below the actor's highest).
 * `permissions` replaces the stored flags; `position` is the destination index among the roles
 * (the default role stays last and cannot be moved or renamed).
 */
export interface UpdateRoleRequest {
  roleName?: string;
  roleColor?: string;
  permissions?: GroupRolePermissions;
  position?: number;
}

export interface RoleAnswer {
  success: true;
  role: GroupRole;
}

/**
 * POST and DELETE "/api/groups/:groupId/roles/assign" (`manageRoles`): a role below the actor's
 * highest, to or from a member below it. The default role cannot be taken away.
 */
export interface RoleAssignmentRequest {
  targetUserId: string;
  roleId: string;
}

// ---------------------------------------------------------------------------------------------
// Text channels (REST)

export const GROUP_MESSAGE_TYPES = [
  'text',
  'image',
  'video',
  'audio',
  'file',
  'file-torrent',
] as const;
export type GroupMessageType = (typeof GROUP_MESSAGE_TYPES)[number];
export const GROUP_ATTACHMENT_TYPES = ['image', 'video', 'audio', 'file'] as const;
export type GroupAttachmentType = (typeof GROUP_ATTACHMENT_TYPES)[number];

export interface GroupMessageSender {
  _id: string;
  name: string;
  profileImage: string | null;
}

export interface GroupAttachment {
  /** A stored upload path ("uploads/groups/..."). */
  fileUrl: string;
  fileName: string;
  fileSize: number;
  mimeType: string;
  messageType: GroupAttachmentType;
}

export interface GroupReadEntry {
  userId: string;
  readAt: string;
}

export interface GroupEditEntry {
  content: string;
  editedAt: string;
}

/**
 * A message of a text channel as one member sees it. A view-once message never carries its
 * content or files here: they reach a member only in the answer to their own reveal, and
 * `viewedAt` is when this member revealed it. An expired timed message has lost them for good.
 */
export interface GroupChannelMessage {
  _id: string;
  groupId: string;
  channelId: string;
  sender: GroupMessageSender;
  content: string;
  createdAt: string;
  messageType: GroupMessageType;
  fileUrl?: string;
  fileName?: string;
  fileSize?: number;
  mimeType?: string;
  attachments: GroupAttachment[];
  magnetURI?: string;
  /** The id of the quoted message of this channel. */
  replyTo?: string;
  isSingleUse: boolean;
  viewedAt?: string;
  expiresAt?: string;
  isExpired: boolean;
  expiredContentDeletedAt?: string;
  isEdited: boolean;
  editedAt?: string;
  editHistory: GroupEditEntry[];
  forwardedFrom?: ForwardedFrom;
  reactions: ReactionEntry[];
  readBy: GroupReadEntry[];
  readCount: number;
  isPinned: boolean;
}

/** GET "/api/groups/:groupId/channels/:channelId?page=&limit=" (view): newest first. */
export interface ChannelMessagesAnswer {
  success: true;
  messages: GroupChannelMessage[];
  /** Whether an older page exists. */
  hasMore: boolean;
}

/** POST ".../channels/:channelId/read" (view): the messages of others this call marked read. */
export interface ChannelReadAnswer {
  success: true;
  messageIds: string[];
  readAt: string;
}

/**
 * POST ".../channels/:channelId/messages" (view, write, not muted, slow mode; files need
 * `attachFiles`). A text needs `content`; a file message `fileUrl` or `attachments` (uploads of
 * this group); a torrent `magnetURI`.
 */
export interface SendChannelMessageRequest {
  content?: string;
  messageType?: GroupMessageType;
  replyTo?: string | null;
  isSingleUse?: boolean;
  /** ISO time in the future, within a year; null or absent: no expiry. */
  expiresAt?: string | null;
  fileUrl?: string;
  fileName?: string;
  fileSize?: number;
  mimeType?: string;
  attachments?: GroupAttachment[];
  magnetURI?: string;
  /** The sender's temporary id: a repeated send with it answers the message stored the first time. */
  clientMessageId?: string;
}

/** PATCH ".../channels/:channelId/messages": reveal a view-once message (once per member) or edit own text. */
export type UpdateChannelMessageRequest =
  { messageId: string; action?: 'reveal' } | { action: 'edit'; messageId: string; content: string };

/** DELETE ".../channels/:channelId/messages" (own, or with manage messages). */
export interface DeleteChannelMessageRequest {
  messageId: string;
}

/** POST, PATCH ".../channels/:channelId/messages". */
export interface ChannelMessageAnswer {
  success: true;
  data: GroupChannelMessage;
}

/** POST ".../channels/:channelId/reaction" (view, `addReactions`): toggles the own reaction. */
export interface ChannelReactionRequest {
  messageId: string;
  emoji: string;
}

export interface ChannelReactionAnswer {
  success: true;
  reactions: ReactionEntry[];
}

/**
 * POST "/api/groups/:groupId/upload" (members): multipart with `file` and `type` = "content";
 * at most `GROUP_LIMITS.uploadBytes`. The file is served to the group's members.
 */
export interface GroupUploadAnswer {
  success: true;
  fileUrl: string;
  fileName: string;
  fileSize: number;
  mimeType: string;
}

// ---------------------------------------------------------------------------------------------
// Group home: posts and stories (REST, members only)

export interface GroupPostAuthor {
  _id: string;
  name: string;
  profileImage: string | null;
  picture: string | null;
}

export interface GroupPostComment {
  _id: string;
  commenterId: GroupPostAuthor;
  commentText: string;
  createdAt: string;
}

export interface GroupPost {
  _id: string;
  groupId: string;
  author: GroupPostAuthor;
  postText: string;
  /** Stored upload paths. */
  postMedia: string[];
  likes: string[];
  /** The newest comments (at most the service's comment page), oldest first; older ones page in. */
  comments: GroupPostComment[];
  /** All comments of the post. */
  commentCount: number;
  createdAt: string;
  isPinned: boolean;
  isSavedByMe: boolean;
}

/**
 * GET "/api/groups/:groupId/posts/comments?postId=&before=&limit=" (members): the comments written
 * before the comment `before` (absent: the newest), at most `limit` (default and most: the
 * service's comment page), oldest first. `hasMore`: older ones remain.
 */
export interface GroupPostCommentsAnswer {
  success: true;
  comments: GroupPostComment[];
  hasMore: boolean;
}

/** GET "/api/groups/:groupId/posts": newest first. */
export interface GroupPostsAnswer {
  success: true;
  posts: GroupPost[];
}

/** POST "/api/groups/:groupId/posts" (`createPosts`, not muted): text or media (uploads of this group). */
export interface CreateGroupPostRequest {
  postText?: string;
  postMedia?: string[];
}

export interface GroupPostAnswer {
  success: true;
  post: GroupPost;
}

/** POST ".../posts/like": toggles the own like. */
export interface GroupPostLikeRequest {
  postId: string;
}

export interface GroupLikeAnswer {
  success: true;
  liked: boolean;
  likes: string[];
}

/** POST ".../posts/comment". */
export interface GroupPostCommentRequest {
  postId: string;
  commentText: string;
}

export interface GroupPostCommentAnswer {
  success: true;
  comment: GroupPostComment;
}

export interface GroupStory {
  _id: string;
  groupId: string;
  author: GroupPostAuthor;
  /** The same user as `author`, as the story viewer reads it. */
  createdBy: GroupPostAuthor;
  storyText: string;
  /** One stored upload path, or "text-only". */
  storyMedia: string[];
  /** Absent: every member. */
  audienceRoleId?: string;
  likes: string[];
  createdAt: string;
  expiresAt: string;
}

/** GET "/api/groups/:groupId/stories": the unexpired stories the member may see, oldest first. */
export interface GroupStoriesAnswer {
  success: true;
  stories: GroupStory[];
}

/** POST "/api/groups/:groupId/stories" (`createStories`): text or one medium (an upload of this group). */
export interface CreateGroupStoryRequest {
  storyText?: string;
  storyMedia?: string[];
  audienceRoleId?: string;
}

export interface GroupStoryAnswer {
  success: true;
  story: GroupStory;
}

/** POST ".../stories/like": toggles the own like. */
export interface GroupStoryLikeRequest {
  storyId: string;
}

// ---------------------------------------------------------------------------------------------
// To-do boards (REST on ".../channels/:channelId/todo"; a channel of another type answers 404)

export interface TodoColumn {
  _id: string;
  title: string;
  position: number;
}

export interface TodoItem {
  _id: string;
  title: string;
  /** Its column. */
  categoryId: string;
  position: number;
  isCompleted: boolean;
}

/** GET (view). */
export interface TodoBoardAnswer {
  success: true;
  todoCategories: TodoColumn[];
  todoItems: TodoItem[];
}

/** POST: a column (`manageChannels`) or a task (`manageChannels`). */
export type TodoCreateRequest =
  { type: 'category'; title: string } | { type: 'item'; title: string; categoryId: string };

export type TodoCreateAnswer =
  { success: true; category: TodoColumn } | { success: true; item: TodoItem };

/**
 * PATCH, exactly one member: a toggle or task moves need view; renames and column moves
 * `manageChannels`. `moveItem` / `moveCategory` name one entry and where it goes (the index
 * among the others of its target list); the service places it in the order it holds, so moves
 * made at once by several members never lose or repeat an entry. `items` / `categories` (a
 * renumbered copy) are still read, for older clients.
 */
export type TodoUpdateRequest =
  | { toggleItem: string }
  | { moveItem: { id: string; categoryId: string; position: number } }
  | { moveCategory: { id: string; position: number } }
  | { renameCategory: { id: string; title: string } }
  | { editItem: { id: string; title: string } }
  | { categories: { _id: string; position: number }[] }
  | { items: { _id: string; position: number; categoryId: string }[] };

/** DELETE (`manageChannels`): a column goes with its tasks. */
export interface TodoDeleteRequest {
  type: 'category' | 'item';
  id: string;
}

// ---------------------------------------------------------------------------------------------
// Realtime

/** "group-join", "group-leave": `userId` is informational, the connection's user is the member. */
export interface GroupRoomPayload {
  groupId: string;
  userId?: string;
}

/** "channel-join", "channel-leave". */
export interface ChannelRoomPayload {
  groupId: string;
  channelId: string;
  userId?: string;
}

/** Acknowledgement of "group-join" and "channel-join": refused for non-members and invisible channels. */
export type GroupRoomAck = { ok: true } | { ok: false; error: string };

/** "group-updated": after any change of the group; once to a member who was removed. */
export interface GroupUpdatedPayload {
  groupId: string;
}

/** "channel-message" (the channel's open views) and "group-channel-message" (every member who may view). */
export interface GroupChannelMessagePayload {
  groupId: string;
  channelId: string;
  message: GroupChannelMessage;
}

/** "channel-activity": a message arrived, for unread counting. */
export interface ChannelActivityPayload {
  groupId: string;
  channelId: string;
  senderId: string;
  messageId: string;
}

/** "group-channel-messages-read-update". */
export interface ChannelReadUpdatePayload {
  groupId: string;
  channelId: string;
  readerId: string;
  messageIds: string[];
  readAt: string;
}

/** "channel-message-updated": an edit or an expiry of a message. */
export interface ChannelMessageUpdatedPayload {
  groupId: string;
  channelId: string;
  message: GroupChannelMessage;
}

/**
 * "channel-reaction-updated": one member gave (`added`) or took back one reaction; `count` is how
 * many members hold that emoji on the message now. Viewers apply the change to the list they have.
 */
export interface ChannelReactionUpdatedPayload {
  groupId: string;
  channelId: string;
  messageId: string;
  emoji: string;
  userId: string;
  added: boolean;
  count: number;
}

/** "channel-message-deleted". */
export interface ChannelMessageDeletedPayload {
  groupId: string;
  channelId: string;
  messageId: string;
}

/** "group-member-count": a member joined, left or was removed; to every current member. */
export interface GroupMemberCountPayload {
  groupId: string;
  memberCount: number;
}

/**
 * "group-todo-board": the whole board as the service now holds it, after any change, to the
 * connections showing it ("channel-join") whose user may view the channel.
 */
export interface TodoBoardPayload {
  groupId: string;
  channelId: string;
  todoCategories: TodoColumn[];
  todoItems: TodoItem[];
}

export interface GroupClientEvents {
  'group-join': (payload: GroupRoomPayload, ack?: (result: GroupRoomAck) => void) => void;
  'group-leave': (payload: GroupRoomPayload) => void;
  'channel-join': (payload: ChannelRoomPayload, ack?: (result: GroupRoomAck) => void) => void;
  'channel-leave': (payload: ChannelRoomPayload) => void;
}

export interface GroupServerEvents {
  'group-updated': (payload: GroupUpdatedPayload) => void;
  'channel-message': (payload: GroupChannelMessagePayload) => void;
  'group-channel-message': (payload: GroupChannelMessagePayload) => void;
  'channel-activity': (payload: ChannelActivityPayload) => void;
  'group-channel-messages-read-update': (payload: ChannelReadUpdatePayload) => void;
  'channel-message-updated': (payload: ChannelMessageUpdatedPayload) => void;
  'channel-reaction-updated': (payload: ChannelReactionUpdatedPayload) => void;
  'channel-message-deleted': (payload: ChannelMessageDeletedPayload) => void;
  'group-member-count': (payload: GroupMemberCountPayload) => void;
  'group-todo-board': (payload: TodoBoardPayload) => void;
}
