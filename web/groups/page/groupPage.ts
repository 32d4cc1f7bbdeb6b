/**
 * What every piece of an open group page shares: the group as last loaded, the user's id and
 * permissions, a reload, and the page-wide failure that replaces the page with its text.
 */
import { createContext, useContext } from 'react';
import { failureText } from '../api';
import type { Group, Permissions } from '../model';

export type PanelTab = 'settings' | 'channels' | 'roles' | 'members' | 'invites';

export interface GroupPageValue {
  group: Group;
  ownId: string;
  perms: Permissions;
  isCreator: boolean;
  embeddedInDock: boolean;
  reload: () => Promise<void>;
  /** Shows a failed action's text in place of the page until the group is opened again. */
  fail: (error: unknown, fallback: string) => void;
  /** Runs an edit, reloads on success, fails the page with `fallback` otherwise. */
  act: (run: () => Promise<unknown>, fallback: string) => Promise<boolean>;
  /** Like `act`, but a failure is ignored (ordering and moving). */
  quietly: (run: () => Promise<unknown>) => Promise<void>;
  openPanel: (tab: PanelTab | null) => void;
  toggleMembers: () => void;
  openProfile: (userId: string) => void;
  openDirect: (userId: string, name: string, image?: string) => void;
  backToList: () => void;
}

export const GroupPageContext = createContext<GroupPageValue | null>(null);

export function useGroupPage(): GroupPageValue {
  const value = useContext(GroupPageContext);
  if (!value) throw new Error('useGroupPage outside a group page');
  return value;
}

export { failureText };
