/** Requests that edit a group's channels, categories and roles. */
import { groupPath, groupRequest } from '../api';
import type {
  CategoryMemberOverride,
  CategoryRoleOverride,
  ChannelOverride,
  Permissions,
} from '../model';

export const structureApi = {
  createChannel: (g: string, channelName: string, channelType: string, categoryId: string | null) =>
    groupRequest('post', groupPath(g, 'channels'), {
      channelName: channelName.trim(),
      channelType,
      ...(categoryId ? { categoryId } : {}),
    }),
  updateChannel: (g: string, c: string, body: Record<string, unknown>) =>
    groupRequest('patch', groupPath(g, 'channels', c), body),
  channelPermissions: (g: string, c: string, permissions: ChannelOverride[]) =>
    groupRequest('patch', groupPath(g, 'channels', c, 'permissions'), { permissions }),
  deleteChannel: (g: string, c: string) => groupRequest('delete', groupPath(g, 'channels', c)),
  createCategory: (g: string, categoryName: string) =>
    groupRequest('post', groupPath(g, 'categories'), { categoryName: categoryName.trim() }),
  updateCategory: (
    g: string,
    categoryId: string,
    body: {
      categoryName?: string;
      position?: number;
      permissions?: CategoryRoleOverride[];
      memberOverrides?: CategoryMemberOverride[];
    },
  ) => groupRequest('patch', groupPath(g, 'categories'), { categoryId, ...body }),
  categoryPermissions: (g: string, categoryId: string, permissions: CategoryRoleOverride[]) =>
    groupRequest('patch', groupPath(g, 'categories', categoryId, 'permissions'), { permissions }),
  deleteCategory: (g: string, categoryId: string) =>
    groupRequest('delete', groupPath(g, 'categories'), { categoryId }),
  createRole: (g: string, roleName: string, roleColor: string) =>
    groupRequest('post', groupPath(g, 'roles'), { roleName: roleName.trim(), roleColor }),
  updateRole: (
    g: string,
    roleId: string,
    body: { roleName?: string; roleColor?: string; permissions?: Permissions; position?: number },
  ) => groupRequest('patch', groupPath(g, 'roles', roleId), body),
  deleteRole: (g: string, roleId: string) => groupRequest('delete', groupPath(g, 'roles', roleId)),
  assignRole: (g: string, targetUserId: string, roleId: string, add: boolean) =>
    groupRequest(add ? 'post' : 'delete', groupPath(g, 'roles', 'assign'), {
      targetUserId,
      roleId,
    }),
};
