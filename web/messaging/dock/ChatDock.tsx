/**
 * The floating chat window in the lower right corner: a launcher, bubbles of minimised
 * conversations, and a window with direct messages or a group's text channel.
 */
import type { GroupDetailAnswer, GroupsAnswer } from '@velmora/contract';
import { ArrowLeft, MessageCircle, Minus, X } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { api } from '../../core/api';
import { realtime } from '../../core/realtime';
import { Avatar } from '../../core/components/Avatar';
import { useAppStore, useShallow } from '../../core/store';
import { idText as str, list, record, wire } from '../../core/wire';
import { groupSummaryOf, useGroupsStore, type GroupSummary } from '../../groups';
import { useSocialStore } from '../../social';
import { MessagesPage } from '../dm/MessagesPage';
import type { DockDmChat } from '../dm/types';
import { useConversationMessages, useMessagingStore } from '../store';
import {
  bubbleExpiryOf,
  dmBubblePreview,
  expireBubbles,
  groupBubblePreview,
  previewToRemember,
  type BubbleExpiry,
} from './dockPreview';

export const DOCK_PORTAL_ID = 'chat-dock-portal';
/** Above the page, its dialogs (900) and its menus (1000): the dock floats over everything. */
export const DOCK_Z_INDEX = 1100;

interface GroupDetail {
  _id: string;
  groupName: string;
  groupImage: string;
  channels: Array<{ _id: string; channelName: string; channelType: string; position: number }>;
}

type GroupStep =
  | { step: 'list' }
  | { step: 'channels'; group: GroupDetail }
  | { step: 'chat'; group: GroupDetail; channelId: string };

export interface Bubble extends BubbleExpiry {
  key: string;
  kind: 'dm' | 'group';
  previewTitle: string;
  previewText: string;
  friend?: { id: string; name: string; email: string; profileImage: string };
  groupId?: string;
  channelId?: string;
  groupName?: string;
  groupImage?: string;
}

export interface ChatDockProps {
  /** The group text channel in dock form; without it the dock says the channel cannot open. */
  renderGroupChat?: (groupId: string, channelId: string) => ReactNode;
  /** Out of sight and out of reach (during a call), with everything it holds kept. */
  hidden?: boolean;
}

function toDetail(value: unknown): GroupDetail {
  const g = wire<GroupDetailAnswer['group'] & { image: string; id: string }>(value);
  const channels = list(g.channels).map((c) => {
    const channel = record(c);
    return {
      _id: str(channel._id ?? channel.id),
      channelName: str(channel.channelName),
      channelType: str(channel.channelType),
      position: Number(channel.position) || 0,
    };
  });
  return {
    _id: str(g._id ?? g.id),
    groupName: str(g.groupName),
    groupImage: str(g.groupImage) || str(g.image),
    channels,
  };
}

async function loadGroupDetail(groupId: string): Promise<GroupDetail | null> {
  try {
    const { data } = await api.get(`/api/groups/${encodeURIComponent(groupId)}`);
    const body = wire<GroupDetailAnswer>(data);
    return body.success === true && body.group ? toDetail(body.group) : null;
  } catch {
    return null;
  }
}

function usePortalElement(): HTMLElement {
  const [element] = useState(() => {
    const node = document.createElement('div');
    node.id = DOCK_PORTAL_ID;
    node.style.position = 'fixed';
    node.style.right = '1rem';
    node.style.bottom = '1rem';
    node.style.zIndex = String(DOCK_Z_INDEX);
    return node;
  });
  useEffect(() => {
    document.body.appendChild(element);
    return () => element.remove();
  }, [element]);
  return element;
}

const headerButton = 'rounded p-1.5 hover:bg-white/10';

export function ChatDock({ renderGroupChat, hidden = false }: ChatDockProps) {
  const store = useAppStore(
    useShallow((state) => ({
      isAuthenticated: state.isAuthenticated,
      user: state.user,
      onlineUsers: state.onlineUsers,
    })),
  );
  const friends = useSocialStore((state) => state.friends);
  const { myGroups, dockGroupChat } = useGroupsStore(
    useShallow((state) => ({ myGroups: state.myGroups, dockGroupChat: state.dockGroupChat })),
  );
  const dockOpen = useMessagingStore((state) => state.open.dock);
  const dockMessages = useConversationMessages(dockOpen?.userId ?? null);
  const dockDmChat = useMemo<DockDmChat | null>(
    () =>
      dockOpen
        ? {
            userId: dockOpen.userId,
            name: dockOpen.name,
            profileImage: dockOpen.profileImage,
            messages: dockMessages,
          }
        : null,
    [dockOpen, dockMessages],
  );
  const portal = usePortalElement();
  const [isOpen, setIsOpen] = useState(false);
  const [minimised, setMinimised] = useState(false);
  const [mode, setMode] = useState<'dm' | 'group'>('dm');
  const [groupStep, setGroupStep] = useState<GroupStep>({ step: 'list' });
  const [bubbles, setBubbles] = useState<Bubble[]>([]);
  const [busyGroupId, setBusyGroupId] = useState<string | null>(null);
  // Later visits of the group list refresh it without the loading line.
  const [groupsLoaded, setGroupsLoaded] = useState(false);
  const remembered = useRef(new Map<string, string>());
  const ownName = str(store.user?.name);

  // Remember the open conversation's last non-empty preview.
  useEffect(() => {
    if (!dockDmChat) return;
    const preview = previewToRemember(dockDmChat.messages, false);
    if (preview) remembered.current.set(`dm:${dockDmChat.userId}`, preview);
  }, [dockDmChat]);
  useEffect(() => {
    if (!dockGroupChat) return;
    const preview = previewToRemember(dockGroupChat.messages, true);
    if (preview) {
      remembered.current.set(`${dockGroupChat.groupId}:${dockGroupChat.channelId}`, preview);
    }
  }, [dockGroupChat]);

  // A bubble whose last message is timed reads "Süreli mesaj" once that message runs out.
  useEffect(
    () =>
      realtime.on('message-expired', (update) =>
        setBubbles((list) => expireBubbles(list, Date.now(), str(update.messageId))),
      ),
    [],
  );
  const nextBubbleExpiry = bubbles.reduce<number | null>(
    (soonest, b) =>
      b.expiresAt !== undefined && (soonest === null || b.expiresAt < soonest)
        ? b.expiresAt
        : soonest,
    null,
  );
  useEffect(() => {
    if (nextBubbleExpiry === null) return;
    let timer: ReturnType<typeof setTimeout>;
    // Timers hold about 24 days at most: a later expiry is waited for in steps.
    const wait = () => {
      timer = setTimeout(
        () => {
          if (Date.now() < nextBubbleExpiry) wait();
          else setBubbles((list) => expireBubbles(list, Date.now()));
        },
        Math.min(Math.max(nextBubbleExpiry - Date.now(), 0), 3_600_000),
      );
    };
    wait();
    return () => clearTimeout(timer);
  }, [nextBubbleExpiry]);

  const showingGroups = isOpen && !minimised && mode === 'group' && groupStep.step === 'list';
  useEffect(() => {
    if (!showingGroups) return;
    let current = true;
    api
      .get('/api/groups')
      .then(({ data }) => {
        const mine = list(wire<GroupsAnswer>(data).myGroups).map(groupSummaryOf);
        if (current) useGroupsStore.getState().setMyGroups(mine);
      })
      .catch((error) => console.error('[ChatDock] groups load', error))
      .finally(() => {
        if (current) setGroupsLoaded(true);
      });
    return () => {
      current = false;
    };
  }, [showingGroups]);

  if (!store.isAuthenticated) return null;

  const onlineFriends = friends.filter((f) => store.onlineUsers.includes(String(f.id))).length;
  const dmOpen = mode === 'dm' && Boolean(dockDmChat?.userId);

  const resetGroups = () => useGroupsStore.getState().setDockGroup(null, null);
  // The embedded messages view closes its conversation.
  const closeDmConversation = () => useMessagingStore.getState().setOpen('dock', null);

  const launch = () => {
    if (isOpen && minimised) {
      setMinimised(false);
      return;
    }
    useAppStore.getState().setSelectedFriend(null);
    resetGroups();
    closeDmConversation();
    setGroupStep({ step: 'list' });
    setMode('dm');
    setMinimised(false);
    setIsOpen(true);
  };

  const openGroupChannel = (group: GroupDetail, channelId: string) => {
    useGroupsStore.getState().setDockGroup(group._id, channelId);
    setGroupStep({ step: 'chat', group, channelId });
  };

  const openBubble = async (bubble: Bubble) => {
    setIsOpen(true);
    setMinimised(false);
    if (bubble.kind === 'dm' && bubble.friend) {
      setMode('dm');
      setGroupStep({ step: 'list' });
      useAppStore.getState().setSelectedFriend(bubble.friend);
      return;
    }
    setMode('group');
    useAppStore.getState().setSelectedFriend(null);
    const detail = bubble.groupId ? await loadGroupDetail(bubble.groupId) : null;
    if (detail && bubble.channelId) openGroupChannel(detail, bubble.channelId);
    else setGroupStep({ step: 'list' });
  };

  const minimise = () => {
    let bubble: Bubble | null = null;
    if (mode === 'dm' && dockDmChat?.userId) {
      const key = `dm:${dockDmChat.userId}`;
      const preview = dmBubblePreview(dockDmChat, remembered.current.get(key));
      bubble = {
        key,
        kind: 'dm',
        previewTitle: preview.title,
        previewText: preview.text,
        ...bubbleExpiryOf(dockDmChat.messages),
        friend: {
          id: dockDmChat.userId,
          name: dockDmChat.name,
          email: '',
          profileImage: dockDmChat.profileImage ?? '',
        },
      };
    } else if (mode === 'group' && groupStep.step === 'chat' && dockGroupChat) {
      const preview = groupBubblePreview(
        dockGroupChat,
        ownName,
        remembered.current.get(`${dockGroupChat.groupId}:${dockGroupChat.channelId}`),
      );
      bubble = {
        key: `group:${dockGroupChat.groupId}:${dockGroupChat.channelId}`,
        kind: 'group',
        previewTitle: preview.title,
        previewText: preview.text,
        groupId: dockGroupChat.groupId,
        channelId: dockGroupChat.channelId,
        groupName: dockGroupChat.groupName,
        groupImage: dockGroupChat.groupImage ?? '',
      };
    }
    if (bubble) {
      const made = bubble;
      setBubbles((list) => [...list.filter((b) => b.key !== made.key), made]);
    }
    setMinimised(true);
  };

  const back = () => {
    if (mode === 'dm') {
      closeDmConversation();
      return;
    }
    if (groupStep.step === 'channels') setGroupStep({ step: 'list' });
    else if (groupStep.step === 'chat') {
      resetGroups();
      setGroupStep({ step: 'channels', group: groupStep.group });
    }
  };

  const chooseGroup = async (group: GroupSummary) => {
    setBusyGroupId(group._id);
    const detail = await loadGroupDetail(group._id);
    setBusyGroupId(null);
    if (detail) setGroupStep({ step: 'channels', group: detail });
  };

  let subtitle: string;
  if (mode === 'dm') subtitle = dockDmChat?.name || 'Bir konuşma seç';
  else if (groupStep.step === 'list') subtitle = 'Bir grup seç';
  else if (groupStep.step === 'chat' && dockGroupChat?.channelName) {
    subtitle = `#${dockGroupChat.channelName}`;
  } else subtitle = groupStep.group.groupName;

  const windowShown = isOpen && !minimised;
  const showBack = dmOpen || (mode === 'group' && groupStep.step !== 'list');

  const content = (
    <div
      className={`${hidden ? 'hidden' : 'flex'} flex-col items-end gap-3`}
      data-testid="chat-dock"
      aria-hidden={hidden || undefined}
    >
      {windowShown && (
        <div
          data-testid="chat-dock-window"
          className="dark flex flex-col overflow-hidden rounded-2xl border border-white/10 bg-gray-900 text-gray-100 shadow-2xl"
          style={{ width: 'min(420px, calc(100vw - 2rem))', height: 620 }}
        >
          <div className="flex items-center gap-2 border-b border-white/10 px-3 py-2">
            {showBack && (
              <button
                type="button"
                title="Geri"
                aria-label="Geri"
                onClick={back}
                className={headerButton}
              >
                <ArrowLeft size={16} />
              </button>
            )}
            <div className="min-w-0 flex-1">
              <div className="text-sm font-semibold">Sohbet</div>
              <div className="truncate text-xs text-gray-400" data-testid="chat-dock-subtitle">
                {subtitle}
              </div>
            </div>
            <div className="flex rounded-lg bg-white/5 p-0.5 text-xs">
              <button
                type="button"
                onClick={() => {
                  setMode('dm');
                  closeDmConversation();
                  setGroupStep({ step: 'list' });
                }}
                className={`rounded px-2 py-1 ${mode === 'dm' ? 'bg-blue-600' : ''}`}
              >
                DM
              </button>
              <button
                type="button"
                onClick={() => setMode('group')}
                className={`rounded px-2 py-1 ${mode === 'group' ? 'bg-blue-600' : ''}`}
              >
                Grup
              </button>
            </div>
            <button
              type="button"
              title="Küçült"
              aria-label="Küçült"
              onClick={minimise}
              className={headerButton}
            >
              <Minus size={16} />
            </button>
            <button
              type="button"
              title="Kapat"
              aria-label="Kapat"
              onClick={() => {
                setIsOpen(false);
                setMinimised(false);
                setGroupStep({ step: 'list' });
              }}
              className={headerButton}
            >
              <X size={16} />
            </button>
          </div>
          <div className="min-h-0 flex-1">
            {mode === 'dm' ? (
              <MessagesPage dock />
            ) : groupStep.step === 'list' ? (
              <div className="h-full overflow-y-auto p-3">
                {!groupsLoaded ? (
                  <p className="text-sm text-gray-400">Yükleniyor…</p>
                ) : myGroups.length === 0 ? (
                  <p className="text-sm text-gray-400">
                    Henüz grubun yok.{' '}
                    <button
                      type="button"
                      className="text-blue-400 hover:underline"
                      onClick={() => useAppStore.getState().setActivePage('groups')}
                    >
                      Gruplara git
                    </button>
                  </p>
                ) : (
                  <>
                    <div className="mb-2 text-xs font-semibold text-gray-400">GRUPLARIM</div>
                    {myGroups.map((group: GroupSummary) => (
                      <button
                        key={group._id}
                        type="button"
                        disabled={busyGroupId === group._id}
                        onClick={() => void chooseGroup(group)}
                        className="flex w-full items-center gap-3 rounded-lg p-2 text-left hover:bg-white/5 disabled:opacity-50"
                      >
                        <Avatar name={group.groupName} image={group.groupImage} size={34} />
                        <span className="min-w-0">
                          <span className="block truncate text-sm">{group.groupName}</span>
                          <span className="block text-xs text-gray-400">
                            {group.memberCount} üye
                          </span>
                        </span>
                      </button>
                    ))}
                  </>
                )}
              </div>
            ) : groupStep.step === 'channels' ? (
              <div className="h-full overflow-y-auto p-3">
                <div className="mb-2 text-xs font-semibold text-gray-400">KANALLAR</div>
                {(() => {
                  const channels = groupStep.group.channels
                    .filter((c) => c.channelType === 'text' || c.channelType === 'announcement')
                    .sort((a, b) => a.position - b.position);
                  if (channels.length === 0) {
                    return <p className="text-sm text-gray-400">Metin kanalı yok.</p>;
                  }
                  return channels.map((channel) => (
                    <button
                      key={channel._id}
                      type="button"
                      onClick={() => openGroupChannel(groupStep.group, channel._id)}
                      className="block w-full rounded-lg p-2 text-left text-sm hover:bg-white/5"
                    >
                      {channel.channelType === 'announcement' ? '📢' : '#'} {channel.channelName}
                    </button>
                  ));
                })()}
              </div>
            ) : (
              (renderGroupChat?.(groupStep.group._id, groupStep.channelId) ?? null)
            )}
          </div>
        </div>
      )}
      {(!isOpen || minimised) && (
        <div className="flex flex-col items-end gap-2">
          {[...bubbles].reverse().map((bubble) => (
            <div key={bubble.key} className="group relative" data-testid="chat-dock-bubble">
              <button
                type="button"
                title={bubble.kind === 'dm' ? bubble.friend?.name : bubble.groupName}
                onClick={() => void openBubble(bubble)}
                className="block rounded-full shadow-lg"
              >
                <Avatar
                  name={bubble.kind === 'dm' ? bubble.friend?.name : bubble.groupName}
                  image={bubble.kind === 'dm' ? bubble.friend?.profileImage : bubble.groupImage}
                  size={48}
                />
              </button>
              <button
                type="button"
                title="Baloncuğu kaldır"
                aria-label="Baloncuğu kaldır"
                onClick={() => setBubbles((list) => list.filter((b) => b.key !== bubble.key))}
                className="absolute -right-1 -top-1 hidden h-5 w-5 items-center justify-center rounded-full bg-gray-700 text-xs text-white group-hover:flex"
              >
                ×
              </button>
              <div className="pointer-events-none absolute bottom-0 right-14 hidden w-56 rounded-lg bg-gray-800 p-2 text-xs text-white shadow-xl group-hover:block">
                <div className="font-semibold">{bubble.previewTitle}</div>
                <div className="line-clamp-3 text-gray-300">{bubble.previewText}</div>
              </div>
            </div>
          ))}
          <button
            type="button"
            data-testid="chat-dock-launcher"
            title={isOpen && minimised ? 'Sohbeti aç' : 'Yeni sohbet penceresi'}
            aria-label={isOpen && minimised ? 'Sohbeti aç' : 'Yeni sohbet penceresi'}
            onClick={launch}
            className="relative flex h-14 w-14 items-center justify-center rounded-full bg-blue-600 text-white shadow-xl hover:bg-blue-700"
          >
            <MessageCircle size={24} />
            {onlineFriends > 0 && (
              <span
                data-testid="chat-dock-online"
                className="absolute -right-1 -top-1 rounded-full bg-green-500 px-1.5 text-xs font-bold"
              >
                {onlineFriends}
              </span>
            )}
          </button>
        </div>
      )}
    </div>
  );
  return createPortal(content, portal);
}
