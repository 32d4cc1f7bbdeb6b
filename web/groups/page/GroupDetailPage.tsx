import { ArrowLeft, Loader2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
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
import { GroupVoiceChannel, useGroupVoice, useVoiceStore, voiceRoom } from '../voice';
import { VoiceChannelPlaceholder } from './VoiceChannelPlaceholder';

const MEMBER_LIST_KEY = 'groupMemberSidebarOpen';

/** Numbers requests so that only the answer to the latest one is used. */
class LoadSequence {
  private latest = 0;
  next(): number {
    this.latest += 1;
    return this.latest;
  }
  isLatest(seq: number): boolean {
    return seq === this.latest;
  }
}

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
export function GroupDetailPage(props: GroupDetailPageProps) {
  // Everything of the page belongs to one group: another group starts from scratch.
  return <GroupDetail key={props.groupId} {...props} />;
}

/** The channel a group opens on: the first text-like one, else the first. */
function firstChannelId(group: Group): string | null {
  return (group.channels.find((c) => isTextLike(c.channelType)) ?? group.channels[0])?._id ?? null;
}

function GroupDetail({ groupId, embeddedInDock = false, shown = true }: GroupDetailPageProps) {
  const ownId = useAppStore((s) => userIdOf(s.user ?? undefined));
  // The group as last loaded and the failure that replaces the page, changed together.
  const [view, setView] = useState<{ group: Group | null; error: string | null; loading: boolean }>(
    { group: null, error: null, loading: true },
  );
  const { group, error: pageError, loading } = view;
  const setPageError = (error: string | null) => setView((v) => ({ ...v, error }));
  // undefined: nothing chosen yet (the first channel); null: the home page.
  const [chosen, setChosen] = useState<string | null | undefined>(undefined);
  const [panel, setPanel] = useState<PanelTab | null>(null);
  const [membersOpen, setMembersOpen] = useState(readMemberListOpen);
  // Numbers the loads, so an older answer arriving late never replaces a newer one.
  const [loads] = useState(() => new LoadSequence());
  const member = group !== null && isMember(group, ownId);

  const load = useCallback((): Promise<Group | null> => {
    const seq = loads.next();
    const settle = (loaded: Group | null, error?: unknown) => {
      if (!loads.isLatest(seq)) return;
      setView((v) => {
        if (loaded) return { group: loaded, error: null, loading: false };
        // With a group on screen (a removal, a deletion) the failure replaces the page.
        if (v.group) return { ...v, error: failureText(error, 'Grup yüklenemedi'), loading: false };
        return { ...v, loading: false };
      });
    };
    return groupRequest('get', groupPath(groupId)).then(
      (answer) => {
        const loaded = answer.group ? groupOf(answer.group) : null;
        settle(loaded, new Error('Grup yüklenemedi'));
        return loaded;
      },
      (error: unknown) => {
        settle(null, error);
        return null;
      },
    );
  }, [groupId, loads]);

  useEffect(() => {
    void load();
  }, [load]);

  // The group's own updates reach the page while it is open.
  useEffect(() => {
    if (!member) return;
    realtime.emit('group-join', { groupId });
    return () => {
      realtime.emit('group-leave', { groupId });
    };
  }, [groupId, member]);

  useRealtimeEvent('group-updated', (payload) => {
    if (idText(payload.groupId) !== groupId) return;
    void load().then((loaded) => {
      // Removed (kick, ban, deletion): the lists change too.
      if (!loaded || !isMember(loaded, ownId)) void loadGroups();
    });
  });

  // The dock may ask for a channel of this group.
  const pending = useGroupsStore((s) => (embeddedInDock ? s.dockPendingGroupChannelId : null));
  const pendingHere = pending !== null && group?.channels.some((c) => c._id === pending);
  const channelId = pendingHere
    ? pending
    : chosen === undefined
      ? group && firstChannelId(group)
      : chosen;
  // A channel that is gone (deleted, or no longer visible) leaves the home page on screen.
  const channel = group?.channels.find((c) => c._id === channelId) ?? null;

  const voiceHere = member && !embeddedInDock;
  useGroupVoice(groupId, group, voiceHere, (id) => {
    setChosen(id);
    setPanel(null);
  });
  const voiceRoomHere = useVoiceStore((s) =>
    voiceHere && s.room?.groupId === groupId ? s.room.channelId : null,
  );
  const voiceMinimised = useVoiceStore((s) => s.minimised);
  const voiceError = useVoiceStore((s) =>
    voiceHere && s.pageError?.groupId === groupId ? s.pageError.text : null,
  );
  // Leaving the room while its view was on screen shows the group home instead.
  const previousRoom = useRef(voiceRoomHere);
  useEffect(() => {
    const before = previousRoom.current;
    previousRoom.current = voiceRoomHere;
    if (before && before !== voiceRoomHere) setChosen((c) => (c === before ? null : c));
  }, [voiceRoomHere]);

  const unread = useChannelActivity({
    groupId,
    group,
    ownId,
    channelId: channel?._id ?? null,
    panelOpen: panel !== null,
    shown,
    embeddedInDock,
  });

  const backToList = useCallback(() => {
    if (embeddedInDock) useGroupsStore.getState().setDockGroup(null, null);
    else useAppStore.getState().setSelectedGroupId(null);
  }, [embeddedInDock]);

  const value = ((): GroupPageValue | null => {
    if (!group) return null;
    const fail = (error: unknown, fallback: string) => setPageError(failureText(error, fallback));
    const reload = async () => {
      await load();
    };
    return {
      group,
      ownId,
      perms: group.myPermissions,
      isCreator: group.creatorId === ownId,
      embeddedInDock,
      reload,
      fail,
      act: async (run, fallback) => {
        try {
          await run();
        } catch (error) {
          fail(error, fallback);
          return false;
        }
        await reload();
        return true;
      },
      quietly: async (run) => {
        try {
          await run();
        } catch {
          // Ordering failures are silent; the reload shows the server's order.
        }
        await reload();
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
        useAppStore
          .getState()
          .setSelectedFriend({ id: userId, name, email: '', profileImage: image });
        useAppStore.getState().setActivePage('messages');
      },
      backToList,
    };
  })();

  if (pageError || voiceError) {
    return (
      <div
        className="flex h-full flex-col items-center justify-center gap-3 p-6"
        data-testid="group-page-error"
      >
        <p className="text-red-500">{pageError ?? voiceError}</p>
        {!pageError && (
          <button
            type="button"
            className="rounded-lg bg-gray-600 px-4 py-2 text-sm text-white"
            onClick={() => useVoiceStore.setState({ pageError: null })}
          >
            Tamam
          </button>
        )}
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
      <div
        className="flex h-full flex-col items-center justify-center gap-3"
        data-testid="group-not-found"
      >
        <p className="text-lg font-semibold">Grup bulunamadı</p>
        <BackButton onClick={backToList} />
      </div>
    );
  }

  // Removed (kicked, banned) while the page was open: say so, instead of an empty group.
  if (!member && !embeddedInDock)
    return (
      <div
        className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center"
        data-testid="group-page"
        data-group-id={groupId}
      >
        <h2 className="text-lg font-semibold" data-testid="group-removed">
          Bu gruptan çıkarıldın
        </h2>
        <p className="max-w-sm text-sm text-gray-500">
          {value.group.groupName} grubunun kanallarını ve üyelerini artık göremezsin.
        </p>
        <BackButton onClick={backToList} />
      </div>
    );

  const openChannel = (id: string | null) => {
    const target = value.group.channels.find((c) => c._id === id);
    if (target?.channelType === 'voice' && voiceHere) {
      // A voice channel is a room: clicking it joins (the room selects it once entered).
      void voiceRoom.join({ groupId, channelId: target._id, channelName: target.channelName });
      return;
    }
    if (embeddedInDock) useGroupsStore.getState().setDockPendingGroupChannelId(null);
    setChosen(id);
    setPanel(null);
    if (id) unread.reset(id);
  };
  let middle;
  if (panel) middle = <GroupManagementPanel tab={panel} />;
  else if (!channel) middle = <GroupHomeView />;
  else if (channel.channelType === 'todo')
    middle = <GroupTodoChannel key={channel._id} channel={channel} />;
  else if (isTextLike(channel.channelType))
    middle = (
      <GroupTextChannel key={channel._id} channel={channel} panelOpen={false} shown={shown} />
    );
  else if (channel.channelType === 'voice') {
    if (voiceRoomHere === channel._id && !voiceMinimised)
      middle = <GroupVoiceChannel shown={shown} />;
    else if (voiceRoomHere === channel._id) middle = <GroupHomeView />;
    else middle = <VoiceChannelPlaceholder channel={channel} />;
  } else middle = <p className="p-6 text-gray-500">Kanal seçin.</p>;

  const dockChatOnly =
    embeddedInDock && channel !== null && isTextLike(channel.channelType) && !panel;
  return (
    <GroupPageContext.Provider value={value}>
      <div className="flex h-full min-h-0" data-testid="group-page" data-group-id={groupId}>
        {!dockChatOnly && (
          <GroupChannelSidebar
            selectedChannelId={channel?._id ?? null}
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
