// Tests only: a group page value whose actions do nothing, for rendering one part of the page.
import type { Group } from '../model';
import type { GroupPageValue } from './groupPage';

export function fakeGroupPage(group: Group, extra: Partial<GroupPageValue> = {}): GroupPageValue {
  const noop = async () => undefined;
  return {
    group,
    ownId: 'me',
    perms: {} as GroupPageValue['perms'],
    isCreator: false,
    embeddedInDock: false,
    reload: noop,
    fail: () => undefined,
    act: async () => true,
    quietly: noop,
    openPanel: () => undefined,
    toggleMembers: () => undefined,
    openProfile: () => undefined,
    openDirect: () => undefined,
    backToList: () => undefined,
    ...extra,
  } as GroupPageValue;
}
