// Channels, categories and roles: creating, editing, ordering, overrides and role assignment.
import type { Request, Response, Router } from 'express';
import { z } from 'zod';
import {
  CREATABLE_CHANNEL_TYPES,
  SLOW_MODE_VALUES,
  type CategoryAnswer,
  type CategoryPermissionsRequest,
  type ChannelAnswer,
  type ChannelPermissionOverride,
  type ChannelPermissionsRequest,
  type CreateCategoryRequest,
  type CreateChannelRequest,
  type CreateRoleRequest,
  type DeleteCategoryRequest,
  type GroupOkAnswer,
  type RoleAnswer,
  type RoleAssignmentRequest,
  type UpdateCategoryRequest,
  type UpdateChannelRequest,
  type UpdateRoleRequest,
} from '@velmora/contract';
import type { ServiceContext } from '../context';
import { ErrorText, FieldError, HttpError } from '../http/errors';
import { spend } from '../http/rate-limit';
import { jsonBody, refuseForgedSender, requireUser } from '../http/middleware';
import {
  body,
  displayNameField,
  idField,
  oneOfField,
  optionalBooleanField,
  parse,
  schemaMessage,
} from '../http/schemas';
import { pathId } from '../http/validate';
import { DEFAULT_ROLE_COLOR } from '../repositories/groups';
import type { GroupView } from './access';
import { announceGroupUpdated } from './delivery';
import { groupWriteLimits } from './limits';
import {
  categoryOverridesField,
  channelOverridesField,
  colorField,
  freeTextField,
  integerField,
  lastPerKey,
  memberOverridesField,
  rolePermissionsField,
} from './fields';
import { targetBelow, withFlag, type MemberActing } from './guards';
import { categoryAnswer, channelAnswer, roleAnswer } from './serialize';
import { GroupText } from './texts';

const POSITION_MAX = 10_000;

const createChannelBody = body({
  channelName: displayNameField('channelName', { max: 50 }),
  channelType: oneOfField('channelType', CREATABLE_CHANNEL_TYPES),
  categoryId: idField('categoryId').nullish(),
}) satisfies z.ZodType<CreateChannelRequest>;

const slowModeField = z.union(
  SLOW_MODE_VALUES.map((value) => z.literal(value)),
  { error: schemaMessage(FieldError.oneOf('slowMode', SLOW_MODE_VALUES.map(String))) },
);

const updateChannelBody = body({
  channelName: displayNameField('channelName', { max: 50 }).optional(),
  channelDescription: freeTextField('channelDescription', 500).optional(),
  isNSFW: optionalBooleanField('isNSFW'),
  slowMode: slowModeField.optional(),
  permissions: channelOverridesField('permissions').optional(),
  position: integerField('position', 0, POSITION_MAX).optional(),
  categoryId: idField('categoryId').nullable().optional(),
  syncPermissions: optionalBooleanField('syncPermissions'),
}) satisfies z.ZodType<UpdateChannelRequest>;

const channelPermissionsBody = body({
  permissions: channelOverridesField('permissions'),
}) satisfies z.ZodType<ChannelPermissionsRequest>;

const createCategoryBody = body({
  categoryName: displayNameField('categoryName', { max: 50 }),
}) satisfies z.ZodType<CreateCategoryRequest>;

const updateCategoryBody = body({
  categoryId: idField('categoryId'),
  categoryName: displayNameField('categoryName', { max: 50 }).optional(),
  position: integerField('position', 0, POSITION_MAX).optional(),
  permissions: categoryOverridesField('permissions').optional(),
  memberOverrides: memberOverridesField('memberOverrides').optional(),
}) satisfies z.ZodType<UpdateCategoryRequest>;

const categoryPermissionsBody = body({
  permissions: categoryOverridesField('permissions'),
}) satisfies z.ZodType<CategoryPermissionsRequest>;

const deleteCategoryBody = body({ categoryId: idField('categoryId') }) satisfies z.ZodType<DeleteCategoryRequest>;

const createRoleBody = body({
  roleName: displayNameField('roleName', { max: 50 }),
  roleColor: colorField('roleColor').optional(),
}) satisfies z.ZodType<CreateRoleRequest>;

const updateRoleBody = body({
  roleName: displayNameField('roleName', { max: 50 }).optional(),
  roleColor: colorField('roleColor').optional(),
  permissions: rolePermissionsField('permissions').optional(),
  position: integerField('position', 0, POSITION_MAX).optional(),
}) satisfies z.ZodType<UpdateRoleRequest>;

const assignmentBody = body({
  targetUserId: idField('targetUserId'),
  roleId: idField('roleId'),
}) satisfies z.ZodType<RoleAssignmentRequest>;

/** Overrides may name only the group's roles. */
function checkRoles(view: GroupView, roleIds: string[]): void {
  for (const roleId of roleIds) if (!view.role(roleId)) throw new HttpError(404, GroupText.roleNotFound);
}

function checkChannelOverrides(view: GroupView, overrides: ChannelPermissionOverride[]): ChannelPermissionOverride[] {
  const kept = lastPerKey(overrides, (entry) => entry.roleId);
  checkRoles(
    view,
    kept.map((entry) => entry.roleId),
  );
  return kept;
}

function categoryOf(view: GroupView, categoryId: string) {
  const category = view.categories.find((row) => row.id === categoryId);
  if (!category) throw new HttpError(404, GroupText.categoryNotFound);
  return category;
}

/** A role the actor may change: one of the group's, below the actor's highest role. */
function roleBelowActor(who: MemberActing, rawRoleId: unknown) {
  const role = who.view.role(pathId(rawRoleId, 'roleId'));
  if (!role) throw new HttpError(404, GroupText.roleNotFound);
  if (!who.view.roleBelow(who.member, role)) throw new HttpError(403, GroupText.roleBelowOnly);
  return role;
}

export function structureRoutes(ctx: ServiceContext, router: Router): void {
  const auth = requireUser(ctx);
  const { groups } = ctx.repositories;
  const ok: GroupOkAnswer = { success: true };
  const { creates } = groupWriteLimits(ctx);

  const channelResult = (groupId: string, channelId: string, who: MemberActing): ChannelAnswer => {
    const view = ctx.groupAccess.view(groupId)!;
    return { success: true, channel: channelAnswer(view, view.channel(channelId)!, who.member) };
  };

  // ---- channels

  router.post('/api/groups/:groupId/channels', auth, jsonBody, refuseForgedSender, (req, res) => {
    const who = withFlag(ctx, res, req.params.groupId, 'manageChannels');
    const input = parse(createChannelBody, req.body);
    const categoryId = input.categoryId ?? null;
    if (categoryId) categoryOf(who.view, categoryId);
    spend(ErrorText.tooManyCreates, [creates, who.userId, 1]);
    const channel = groups.createChannel(who.view.id, { name: input.channelName, type: input.channelType, categoryId });
    announceGroupUpdated(ctx, who.view.id);
    res.status(201).json(channelResult(who.view.id, channel.id, who));
  });

  const findChannel = (who: MemberActing, rawChannelId: unknown) => {
    const channel = who.view.channel(pathId(rawChannelId, 'channelId'));
    if (!channel) throw new HttpError(404, GroupText.channelNotFound);
    return channel;
  };

  router.patch('/api/groups/:groupId/channels/:channelId', auth, jsonBody, refuseForgedSender, (req, res) => {
    const who = withFlag(ctx, res, req.params.groupId, 'manageChannels');
    const channel = findChannel(who, req.params.channelId);
    const input = parse(updateChannelBody, req.body);
    if (input.categoryId) categoryOf(who.view, input.categoryId);
    const permissions = input.permissions ? checkChannelOverrides(who.view, input.permissions) : undefined;
    ctx.repositories.db.transaction(() => {
      groups.updateChannel(channel.id, {
        name: input.channelName,
        description: input.channelDescription,
        isNSFW: input.isNSFW,
        slowMode: input.slowMode,
        permissions: input.syncPermissions ? [] : permissions,
      });
      if (input.categoryId !== undefined) groups.moveChannelToCategory(who.view.id, channel.id, input.categoryId);
      else if (input.position !== undefined) groups.moveChannel(who.view.id, channel.id, input.position);
    })();
    announceGroupUpdated(ctx, who.view.id);
    res.json(channelResult(who.view.id, channel.id, who));
  });

  router.patch(
    '/api/groups/:groupId/channels/:channelId/permissions',
    auth,
    jsonBody,
    refuseForgedSender,
    (req, res) => {
      const who = withFlag(ctx, res, req.params.groupId, 'manageChannels');
      const channel = findChannel(who, req.params.channelId);
      const { permissions } = parse(channelPermissionsBody, req.body);
      groups.updateChannel(channel.id, { permissions: checkChannelOverrides(who.view, permissions) });
      announceGroupUpdated(ctx, who.view.id);
      res.json(channelResult(who.view.id, channel.id, who));
    },
  );

  router.delete('/api/groups/:groupId/channels/:channelId', auth, (req, res) => {
    const who = withFlag(ctx, res, req.params.groupId, 'manageChannels');
    const channel = findChannel(who, req.params.channelId);
    groups.deleteChannel(who.view.id, channel.id);
    announceGroupUpdated(ctx, who.view.id);
    res.json(ok);
  });

  // ---- categories

  router.post('/api/groups/:groupId/categories', auth, jsonBody, refuseForgedSender, (req, res) => {
    const who = withFlag(ctx, res, req.params.groupId, 'manageChannels');
    const { categoryName } = parse(createCategoryBody, req.body);
    spend(ErrorText.tooManyCreates, [creates, who.userId, 1]);
    const category = groups.createCategory(who.view.id, categoryName);
    announceGroupUpdated(ctx, who.view.id);
    const answer: CategoryAnswer = { success: true, category: categoryAnswer(category) };
    res.status(201).json(answer);
  });

  router.patch('/api/groups/:groupId/categories', auth, jsonBody, refuseForgedSender, (req, res) => {
    const who = withFlag(ctx, res, req.params.groupId, 'manageChannels');
    const input = parse(updateCategoryBody, req.body);
    const category = categoryOf(who.view, input.categoryId);
    const permissions = input.permissions && lastPerKey(input.permissions, (entry) => entry.roleId);
    if (permissions)
      checkRoles(
        who.view,
        permissions.map((entry) => entry.roleId),
      );
    const memberOverrides = input.memberOverrides && lastPerKey(input.memberOverrides, (entry) => entry.userId);
    for (const entry of memberOverrides ?? []) {
      if (!groups.isMember(who.view.id, entry.userId)) throw new HttpError(404, GroupText.memberNotFound);
    }
    ctx.repositories.db.transaction(() => {
      groups.updateCategory(category.id, { name: input.categoryName, permissions, memberOverrides });
      if (input.position !== undefined) groups.moveCategory(who.view.id, category.id, input.position);
    })();
    announceGroupUpdated(ctx, who.view.id);
    const answer: CategoryAnswer = {
      success: true,
      category: categoryAnswer(groups.category(who.view.id, category.id)!),
    };
    res.json(answer);
  });

  router.patch(
    '/api/groups/:groupId/categories/:categoryId/permissions',
    auth,
    jsonBody,
    refuseForgedSender,
    (req, res) => {
      const who = withFlag(ctx, res, req.params.groupId, 'manageChannels');
      const category = categoryOf(who.view, pathId(req.params.categoryId, 'categoryId'));
      const permissions = lastPerKey(parse(categoryPermissionsBody, req.body).permissions, (entry) => entry.roleId);
      checkRoles(
        who.view,
        permissions.map((entry) => entry.roleId),
      );
      groups.updateCategory(category.id, { permissions });
      announceGroupUpdated(ctx, who.view.id);
      const answer: CategoryAnswer = {
        success: true,
        category: categoryAnswer(groups.category(who.view.id, category.id)!),
      };
      res.json(answer);
    },
  );

  router.delete('/api/groups/:groupId/categories', auth, jsonBody, refuseForgedSender, (req, res) => {
    const who = withFlag(ctx, res, req.params.groupId, 'manageChannels');
    const category = categoryOf(who.view, parse(deleteCategoryBody, req.body).categoryId);
    groups.deleteCategory(who.view.id, category.id);
    announceGroupUpdated(ctx, who.view.id);
    res.json(ok);
  });

  // ---- roles

  // The assignment paths come before "roles/:roleId", whose id would refuse the word "assign".
  const assignment = (assign: boolean) => (req: Request, res: Response) => {
    const who = withFlag(ctx, res, req.params.groupId, 'manageRoles');
    const { targetUserId, roleId } = parse(assignmentBody, req.body);
    const role = roleBelowActor(who, roleId);
    // Oneself only for those who hold every flag already: a role could otherwise add flags.
    if (targetUserId !== who.userId || !who.view.isAdministrator(who.member)) targetBelow(ctx, who, targetUserId);
    if (assign) groups.assignRole(who.view.id, targetUserId, role.id);
    else if (role.is_default === 1) throw new HttpError(403, GroupText.defaultRoleFixed);
    else groups.unassignRole(who.view.id, targetUserId, role.id);
    announceGroupUpdated(ctx, who.view.id);
    res.json(ok);
  };
  router.post('/api/groups/:groupId/roles/assign', auth, jsonBody, refuseForgedSender, assignment(true));
  router.delete('/api/groups/:groupId/roles/assign', auth, jsonBody, refuseForgedSender, assignment(false));

  router.post('/api/groups/:groupId/roles', auth, jsonBody, refuseForgedSender, (req, res) => {
    const who = withFlag(ctx, res, req.params.groupId, 'manageGroup');
    const input = parse(createRoleBody, req.body);
    spend(ErrorText.tooManyCreates, [creates, who.userId, 1]);
    const role = groups.createRole(who.view.id, { name: input.roleName, color: input.roleColor ?? DEFAULT_ROLE_COLOR });
    announceGroupUpdated(ctx, who.view.id);
    const answer: RoleAnswer = { success: true, role: roleAnswer(role) };
    res.status(201).json(answer);
  });

  router.patch('/api/groups/:groupId/roles/:roleId', auth, jsonBody, refuseForgedSender, (req, res) => {
    const who = withFlag(ctx, res, req.params.groupId, 'manageGroup');
    const role = roleBelowActor(who, req.params.roleId);
    const input = parse(updateRoleBody, req.body);
    if (
      role.is_default === 1 &&
      (input.position !== undefined || (input.roleName !== undefined && input.roleName !== role.name))
    ) {
      throw new HttpError(403, GroupText.defaultRoleLocked);
    }
    if (input.position !== undefined) {
      // Not above the actor: the destination index counts among the roles below the actor's highest.
      const movable = who.view.roles.filter((other) => other.is_default === 0);
      const firstAllowed = movable.findIndex((other) => who.view.roleBelow(who.member, other));
      if (firstAllowed < 0 || input.position < firstAllowed) throw new HttpError(403, GroupText.roleBelowOnly);
    }
    ctx.repositories.db.transaction(() => {
      groups.updateRole(who.view.id, role.id, {
        name: input.roleName,
        color: input.roleColor,
        permissions: input.permissions,
      });
      if (input.position !== undefined) groups.moveRole(who.view.id, role.id, input.position);
    })();
    announceGroupUpdated(ctx, who.view.id);
    const answer: RoleAnswer = { success: true, role: roleAnswer(groups.role(who.view.id, role.id)!) };
    res.json(answer);
  });

  router.delete('/api/groups/:groupId/roles/:roleId', auth, (req, res) => {
    const who = withFlag(ctx, res, req.params.groupId, 'manageGroup');
    const role = roleBelowActor(who, req.params.roleId);
    if (role.is_default === 1) throw new HttpError(403, GroupText.defaultRoleLocked);
    groups.deleteRole(who.view.id, role.id);
    announceGroupUpdated(ctx, who.view.id);
    res.json(ok);
  });
}
