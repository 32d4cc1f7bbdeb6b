/** The groups feature's part of the signed-in session. */
import type { RealtimeFeature } from '../core/realtime';
import { realtime } from '../core/realtime';
import { loadGroups } from './groupLists';
import { onGroupChannelMessage } from './notifications';

export const groupsRealtime: RealtimeFeature = {
  name: 'groups',
  bootstrap: (stillWanted) => loadGroups(stillWanted),
  install: () => realtime.on('group-channel-message', onGroupChannelMessage),
};
