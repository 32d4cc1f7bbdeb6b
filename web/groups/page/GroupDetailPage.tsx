import { ArrowLeft, Loader2 } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { realtime, useRealtimeEvent } from '../../core/realtime';
import { openUserProfileInApp } from '../../core/shell';
import { useAppStore } from '../../core/store';
import { idText, userIdOf } from '../../core/wire';
import { failureText, groupPath, groupRequest } from '../api';
import { loadGroups } from '../groupLists';
import { groupOf, isMember, isTextLike, type Group } from '../model';
import { useGroupsStore } from '../store';
import { GroupHomeView } from '../home/GroupHomeView';
import { GroupTextChannel } from '../text/GroupTextChannel';
import { GroupTodoChannel } from '../todo/GroupTodoChannel';
import { GroupChannelSidebar } from './GroupChannelSidebar';
import { GroupManagementPanel } from './GroupManagementPanel';
import { GroupMemberSidebar } from './GroupMemberSidebar';
import { GroupPageContext, type GroupPageValue, type PanelTab } from './groupPage';
import { useChannelActivity } from './useChannelActivity';
import { VoiceChannelPlaceholder } from './VoiceChannelPlaceholder';

const MEMBER_LIST_KEY = 'groupMemberSidebarOpen';

function readMemberListOpen(): boolean {
  try {
    return localStorage.getItem(MEMBER_LIST_KEY) !== '0';
  } catch {
    return true;
  }
}

export interface GroupDetailPageProps {
  groupId: string;
  embeddedInDock?: boolean;
  /** Whether the page is on screen (the groups page keeps it alive while hidden). */
  shown?: boolean;
}

/** A group: channel tree, the open channel or a management panel, and the member list. */
export function GroupDetailPage({ groupId, embeddedInDock = false, shown = true }: GroupDetailPageProps) {
  const ownId = useAppStore((s) => userIdOf(s.user ?? undefined));
  const [group, setGroup] = useState<Group | null>(null);
  const [loading, setLoading] = useState(true);
  const [pageError, setPageError] = useState<string | null>(null);
  const [channelId, setChannelId] = useState<string | null>(null);
  const [panel, setPanel] = useState<PanelTab | null>(null);
  const [membersOpen, setMembersOpen] = useState(readMemberListOpen);
  const loadSeq = useRef(0);
  const groupRef = useRef<Group | null>(null);
  groupRef.current = group;

  const load = useCallback(async () => {
    const seq = ++loadSeq.current;
    try {
      const answer = await groupRequest('get', groupPath(groupId));
      if (seq !== loadSeq.current) return;
      setGroup(groupOf(answer.group));
      setPageError(null);
    } catch (error) {
      if (seq !== loadSeq.current) return;
      // With a group on screen (a removal, a deletion) the failure replaces the page.
      if (groupRef.current) setPageError(failureText(error, 'Grup yüklenemedi'));
    } finally {
      if (seq === loadSeq.current) setLoading(false);
    }
  }, [groupId]);

  // A new group: start over.
  useEffect(() => {
    setGroup(null);
    setLoading(true);
    setPageError(null);
    setChannelId(null);
    setPanel(null);
    void load();
  }, [load]);

  // The first text-like channel, else the first channel, once a group is there.
  useEffect(() => {
    if (!group || channelId !== null) return;
    const pending = embeddedInDock ? useGroupsStore.getState().dockPendingGroupChannelId : null;
    const wanted = pending && group.channels.find((c) => c._id === pending);
    const first = wanted || group.channels.find((c) => isTextLike(c.channelType)) || group.channels[0];
    if (first) setChannelId(first._id);
    if (pending) useGroupsStore.getState().setDockPendingGroupChannelId(null);
  }, [group, channelId, embeddedInDock]);

  // The dock asks for another channel of the same group.
  const pendingChannel = useGroupsStore((s) => (embeddedInDock ? s.dockPendingGroupChannelId : null));
  useEffect(() => {
    if (!pendingChannel || !group) return;
    if (group.channels.some((c) => c._id === pendingChannel)) {
      setChannelId(pendingChannel);
      setPanel(null);
      useGroupsStore.getState().setDockPendingGroupChannelId(null);
    }
  }, [pendingChannel, group]);

  // A channel that is gone (deleted, or no longer visible) is let go.
  useEffect(() => {
    if (group && channelId && !group.channels.some((c) => c._id === channelId)) setChannelId(null);
  }, [group, channelId]);

  // Realtime rooms: the group's own updates while the page is open.
  useEffect(() => {
    if (!group || !isMember(group, ownId)) return;
    realtime.emit('group-join', { groupId });
    return () => realtime.emit('group-leave', { groupId });
  }, [groupId, ownId, group !== null && isMember(group, ownId)]); // eslint-disable-line react-hooks/exhaustive-deps

  useRealtimeEvent('group-updated', (payload) => {
    if (idText(payload.groupId) !== groupId) return;
    void (async () => {
      await load();
      const current = groupRef.current;
      // Removed (kick, ban, deletion): the lists change too.
      if (!current || !isMember(current, ownId)) await loadGroups();
    })();
  });

  const unread = useChannelActivity({ groupId, group, ownId, channelId, panelOpen: panel !== null, shown });

  const backToList = useCallback(() => {
    if (embeddedInDock) useGroupsStore.getState().setDockGroup(null, null);
    else useAppStore.getState().setSelectedGroupId(null);
  }, [embeddedInDock]);

  const value = useMemo<GroupPageValue | null>(() => {
    if (!group) return null;
    const fail = (error: unknown, fallback: string) => setPageError(failureText(error, fallback));
    return {
      group,
      ownId,
      perms: group.myPermissions,
      isCreator: group.creatorId === ownId,
      embeddedInDock,
      reload: load,
      fail,
      act: async (run, fallback) => {
        try {
          await run();
        } catch (error) {
          fail(error, fallback);
          return false;
        }
        await load();
        return true;
      },
      quietly: async (run) => {
        try {
          await run();
        } catch {
          // Ordering failures are silent; the reload shows the server's order.
        }
        await load();
      },
      openPanel: setPanel,
      toggleMembers: () =>
        setMembersOpen((open) => {
          try {
            localStorage.setItem(MEMBER_LIST_KEY, open ? '0' : '1');
          } catch {
            // The choice then lasts for this session only.
          }
          return !open;
        }),
      openProfile: (userId) => openUserProfileInApp(userId),
      openDirect: (userId, name, image) => {
        useAppStore.getState().setSelectedFriend({ id: userId, name, email: '', profileImage: image });
        useAppStore.getState().setActivePage('messages');
      },
      backToList,
    };
  }, [group, ownId, embeddedInDock, load, backToList]);

  if (pageError) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 p-6" data-testid="group-page-error">
        <p className="text-red-500">{pageError}</p>
        <BackButton onClick={backToList} />
      </div>
    );
  }
  if (!value) {
    if (loading) {
      return (
        <div className="flex h-full items-center justify-center" aria-busy="true">
          <Loader2 className="animate-spin" aria-label="Yükleniyor" />
        </div>
      );
    }
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3" data-testid="group-not-found">
        <p className="text-lg font-semibold">Grup bulunamadı</p>
        <BackButton onClick={backToList} />
      </div>
    );
  }

  const channel = value.group.channels.find((c) => c._id === channelId) ?? null;
  const openChannel = (id: string | null) => {
    setChannelId(id);
    setPanel(null);
    if (id) unread.reset(id);
  };
  let middle;
  if (panel) middle = <GroupManagementPanel tab={panel} />;
  else if (!channel) middle = <GroupHomeView />;
  else if (channel.channelType === 'todo') middle = <GroupTodoChannel key={channel._id} channel={channel} />;
  else if (isTextLike(channel.channelType))
    middle = (
      <GroupTextChannel
        key={channel._id}
        channel={channel}
        panelOpen={panel !== null}
        shown={shown}
      />
    );
  else if (channel.channelType === 'voice') middle = <VoiceChannelPlaceholder channel={channel} />;
  else middle = <p className="p-6 text-gray-500">Kanal seçin.</p>;

  const dockChatOnly = embeddedInDock && channel && isTextLike(channel.channelType) && !panel;
  return (
    <GroupPageContext.Provider value={value}>
      <div className="flex h-full min-h-0" data-testid="group-page" data-group-id={groupId}>
        {!dockChatOnly && (
          <GroupChannelSidebar
            selectedChannelId={channelId}
            panel={panel}
            unread={unread.counts}
            onOpenChannel={openChannel}
            onHome={() => openChannel(null)}
          />
        )}
        <div className="flex min-w-0 flex-1 flex-col">{middle}</div>
        {membersOpen && !dockChatOnly && <GroupMemberSidebar />}
      </div>
    </GroupPageContext.Provider>
  );
}

function BackButton({ onClick }: { onClick: () => void }) {
  return (
    <button
      type="button"
      className="flex items-center gap-1 rounded-lg bg-blue-600 px-4 py-2 text-sm text-white"
      onClick={onClick}
    >
      <ArrowLeft size={14} /> Gruplara dön
    </button>
  );
}
