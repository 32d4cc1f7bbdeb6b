import { describe, expect, it } from 'vitest';
import { groupListsOf } from './groupLists';

describe('group lists', () => {
  it('maps summaries with image and member count fallbacks', () => {
    const { mine, open } = groupListsOf({
      myGroups: [
        { _id: 'g1', groupName: 'Kulüp', image: 'i.png', isOpen: true, members: [1, 2, 3] },
        { _id: 'g2', groupName: 'B', groupImage: 'gi.png', memberCount: 12, creator: 'u1' },
      ],
      publicGroups: [{ _id: 'g3', groupName: 'C', groupDescription: 'desc', isOpen: 'yes' }],
    });
    expect(mine).toEqual([
      { _id: 'g1', groupName: 'Kulüp', groupImage: 'i.png', isOpen: true, memberCount: 3 },
      {
        _id: 'g2',
        groupName: 'B',
        groupImage: 'gi.png',
        isOpen: false,
        memberCount: 12,
        creator: 'u1',
      },
    ]);
    expect(open).toEqual([
      { _id: 'g3', groupName: 'C', groupDescription: 'desc', isOpen: false, memberCount: 0 },
    ]);
  });
});
