/**
 * Under a voice channel of the tree: who is in its room, longest first, with the time spent there.
 * Moderators drag a member onto another voice channel; a click opens the member's card.
 */
import { useLayoutEffect, useRef, useState, type DragEvent } from 'react';
import { createPortal } from 'react-dom';
import type { VoiceRoomUser } from '@velmora/contract';
import { realtime } from '../../core/realtime';
import { useAppStore } from '../../core/store';
import { userIdOf } from '../../core/wire';
import { treeDuration } from './format';
import { Avatar, useSecondTick } from './parts';
import { clampVolume, setVolume, useVoiceStore } from './voiceStore';

const DRAG_TYPE = 'application/x-velmora-voice-member';

export interface VoiceModeration {
  /** `manageChannels`, `manageMembers` or `kickMembers`. */
  canModerate: boolean;
  openProfile: (userId: string) => void;
  openDirect: (userId: string, name: string, image?: string) => void;
  addFriend?: (userId: string) => void;
}

export function useVoiceCount(channelId: string): number {
  return useVoiceStore((s) => s.channels[channelId]?.userCount ?? 0);
}

/** Drop target props for a voice channel row: a dragged member is moved into it. */
export function voiceDropTarget(groupId: string, channelId: string, canModerate: boolean) {
  if (!canModerate) return {};
  return {
    onDragOver: (event: DragEvent) => {
      if (event.dataTransfer.types.includes(DRAG_TYPE)) event.preventDefault();
    },
    onDrop: (event: DragEvent) => {
      const userId = event.dataTransfer.getData(DRAG_TYPE);
      if (!userId) return;
      event.preventDefault();
      realtime.emit('voice-move-user', { groupId, targetUserId: userId, toChannelId: channelId });
    },
  };
}

export function VoiceChannelMembers({
  groupId,
  channelId,
  moderation,
}: {
  groupId: string;
  channelId: string;
  moderation: VoiceModeration;
}) {
  const users = useVoiceStore((s) => s.channels[channelId]?.users);
  const now = useSecondTick();
  const [card, setCard] = useState<{ user: VoiceRoomUser; anchor: DOMRect } | null>(null);
  if (!users || users.length === 0) return null;
  const sorted = [...users].sort((a, b) => a.joinedAt - b.joinedAt);
  return (
    <ul
      className="ml-6 flex flex-col gap-0.5 py-0.5"
      data-testid="voice-channel-members"
      data-channel-id={channelId}
    >
      {sorted.map((u) => (
        <li key={u.userId} className="relative">
          <button
            type="button"
            draggable={moderation.canModerate}
            onDragStart={(event) => event.dataTransfer.setData(DRAG_TYPE, u.userId)}
            onClick={(event) => setCard({ user: u, anchor: event.currentTarget.getBoundingClientRect() })}
            onContextMenu={(event) => {
              event.preventDefault();
              setCard({ user: u, anchor: event.currentTarget.getBoundingClientRect() });
            }}
            data-testid="voice-member"
            data-user-id={u.userId}
            className="flex w-full items-center gap-1.5 rounded px-1 py-0.5 text-left text-xs text-gray-600 hover:bg-black/5 dark:text-gray-300 dark:hover:bg-white/5"
          >
            <Avatar name={u.name} image={u.profileImage} size={16} />
            <span className="min-w-0 flex-1 truncate">{u.name}</span>
            <span className="text-[10px] text-gray-400">{treeDuration(now - u.joinedAt)}</span>
          </button>
          {card?.user.userId === u.userId && (
            <MemberCard
              anchor={card.anchor}
              user={u}
              groupId={groupId}
              moderation={moderation}
              onClose={() => setCard(null)}
            />
          )}
        </li>
      ))}
    </ul>
  );
}

/**
 * Beside the member's row, over everything: the channel column is narrow and scrolls, so a card
 * inside it would be cut off. Kept inside the window.
 */
function useCardPlace(anchor: DOMRect) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ left: anchor.right + 4, top: anchor.top });
  useLayoutEffect(() => {
    const box = ref.current?.getBoundingClientRect();
    if (!box) return;
    const margin = 8;
    setPlace({
      left: Math.max(margin, Math.min(anchor.right + 4, window.innerWidth - box.width - margin)),
      top: Math.max(margin, Math.min(anchor.top, window.innerHeight - box.height - margin)),
    });
  }, [anchor]);
  return { ref, place };
}

function MemberCard({
  anchor,
  user,
  groupId,
  moderation,
  onClose,
}: {
  anchor: DOMRect;
  user: VoiceRoomUser;
  groupId: string;
  moderation: VoiceModeration;
  onClose: () => void;
}) {
  const ownId = useAppStore((s) => userIdOf(s.user ?? undefined));
  const volume = useVoiceStore((s) => s.volumes[user.userId] ?? 100);
  const self = user.userId === ownId;
  const item = 'w-full rounded px-2 py-1 text-left text-xs hover:bg-black/5 dark:hover:bg-white/10';
  const { ref, place } = useCardPlace(anchor);
  return createPortal(
    <div
      ref={ref}
      role="dialog"
      aria-label={user.name}
      data-testid="voice-member-card"
      style={{ left: place.left, top: place.top }}
      className="fixed z-[950] w-56 rounded-lg border border-black/10 bg-white p-2 shadow-xl dark:border-white/10 dark:bg-gray-900"
      onKeyDown={(event) => event.key === 'Escape' && onClose()}
    >
      <div className="mb-1 flex items-center justify-between">
        <span className="truncate text-sm font-semibold">{user.name}</span>
        <button type="button" aria-label="Kapat" onClick={onClose} className="px-1 text-xs">
          ×
        </button>
      </div>
      <button type="button" className={item} onClick={() => moderation.openProfile(user.userId)}>
        Profili Görüntüle
      </button>
      <button
        type="button"
        className={item}
        onClick={() =>
          moderation.openDirect(user.userId, user.name, user.profileImage ?? undefined)
        }
      >
        Mesaj Gönder
      </button>
      {!self && moderation.addFriend && (
        <button type="button" className={item} onClick={() => moderation.addFriend?.(user.userId)}>
          Arkadaş Ekle
        </button>
      )}
      <label className="mt-1 block px-2 text-xs">
        Ses Düzeyi {`${volume}%`}
        <input
          type="range"
          min={0}
          max={200}
          step={5}
          value={volume}
          aria-label="Ses Düzeyi"
          onChange={(event) => setVolume(user.userId, clampVolume(Number(event.target.value)))}
          className="w-full"
        />
      </label>
      <button
        type="button"
        className={item}
        onClick={() => setVolume(user.userId, volume === 0 ? 100 : 0)}
      >
        {volume === 0 ? 'Sesi Aç (Yerel)' : 'Sesi Kapat (Yerel)'}
      </button>
      {moderation.canModerate && !self && (
        <button
          type="button"
          className={`${item} text-red-500`}
          onClick={() => {
            realtime.emit('voice-force-disconnect', { groupId, targetUserId: user.userId });
            onClose();
          }}
        >
          Ses Kanalından At
        </button>
      )}
    </div>,
    document.body,
  );
}

/** The number of users in a voice channel's room, next to its name. */
export function VoiceCount({ channelId }: { channelId: string }) {
  const count = useVoiceCount(channelId);
  if (count === 0) return null;
  return (
    <span data-testid="voice-count" className="text-[10px] text-gray-400">
      {count}
    </span>
  );
}
