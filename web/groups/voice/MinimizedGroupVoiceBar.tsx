/** The floating card of the joined room while its view is not on screen; dragged by its handle. */
import {
  GripHorizontal,
  Headphones,
  HeadphoneOff,
  Maximize2,
  Mic,
  MicOff,
  PhoneOff,
} from 'lucide-react';
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useAppStore } from '../../core/store';
import { Avatar, StreamVideo } from './parts';
import { voiceRoom } from './room';
import { useVoiceStore } from './voiceStore';

const EDGE = 8;

function startPosition() {
  const height = typeof window === 'undefined' ? 800 : window.innerHeight;
  return { left: 16, top: Math.max(64, height - 300) };
}

export function MinimizedGroupVoiceBar() {
  const room = useVoiceStore((s) => s.room);
  const viewShown = useVoiceStore((s) => s.viewShown);
  const participants = useVoiceStore((s) => s.participants);
  const muted = useVoiceStore((s) => s.muted);
  const deafened = useVoiceStore((s) => s.deafened);
  const videoOn = useVoiceStore((s) => s.videoOn);
  const localStream = useVoiceStore((s) => s.localStream);
  const remoteVoice = useVoiceStore((s) => s.remoteVoice);
  const [position, setPosition] = useState(startPosition);
  const card = useRef<HTMLDivElement>(null);
  const drag = useRef<{ dx: number; dy: number } | null>(null);

  useEffect(() => {
    const move = (event: PointerEvent) => {
      if (!drag.current) return;
      const box = card.current?.getBoundingClientRect();
      const width = box?.width ?? 0;
      const height = box?.height ?? 0;
      setPosition({
        left: clamp(event.clientX - drag.current.dx, EDGE, window.innerWidth - width - EDGE),
        top: clamp(event.clientY - drag.current.dy, EDGE, window.innerHeight - height - EDGE),
      });
    };
    const up = () => {
      drag.current = null;
    };
    // A cancelled pointer (touch taken over, window lost) ends the drag as a release does.
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', up);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', up);
    };
  }, []);

  if (!room || viewShown) return null;
  const others = participants.slice(1);
  const first = others[0];
  const firstVideo =
    first && remoteVoice[first.userId]?.getVideoTracks().some((t) => t.readyState === 'live');
  const own = participants[0];

  const grab = (event: ReactPointerEvent) => {
    if (event.button !== 0) return;
    // No text selection under the pointer: dragging a selection would cancel this drag.
    event.preventDefault();
    drag.current = { dx: event.clientX - position.left, dy: event.clientY - position.top };
  };
  const open = () => {
    const app = useAppStore.getState();
    app.setActivePage('groups');
    app.setSelectedGroupId(room.groupId);
    voiceRoom.show();
  };

  return (
    <div
      ref={card}
      data-testid="voice-minimized-bar"
      style={{ left: position.left, top: position.top }}
      className="fixed z-40 w-64 rounded-xl bg-gray-900 p-2 text-white shadow-2xl"
    >
      <div className="flex items-center gap-2">
        <span
          title="Sürükle"
          onPointerDown={grab}
          className="cursor-move touch-none select-none text-gray-400"
        >
          <GripHorizontal size={14} />
        </span>
        <div className="min-w-0 flex-1">
          <p className="truncate text-sm font-semibold">{room.channelName}</p>
          <p className="text-xs text-gray-400">{`Grup ses · ${participants.length} kişi`}</p>
        </div>
        <button
          type="button"
          title="Tam ekran — ses odası"
          onClick={open}
          className="rounded px-2 py-1 text-xs hover:bg-white/10"
        >
          <Maximize2 size={12} className="mr-1 inline" />
          Aç
        </button>
      </div>
      <div className="mt-2 grid grid-cols-2 gap-2">
        <div className="flex h-20 flex-col items-center justify-center rounded bg-black/40">
          {videoOn && localStream ? (
            <StreamVideo stream={localStream} className="h-full w-full rounded object-cover" />
          ) : (
            <>
              <Avatar name={own?.name ?? ''} image={own?.profileImage ?? null} size={32} />
              <span className="text-xs">Sen</span>
            </>
          )}
        </div>
        <div className="flex h-20 flex-col items-center justify-center rounded bg-black/40">
          {first ? (
            firstVideo ? (
              <StreamVideo
                stream={remoteVoice[first.userId]}
                className="h-full w-full rounded object-cover"
              />
            ) : (
              <>
                <Avatar name={first.name} image={first.profileImage} size={32} />
                <span className="truncate text-xs">{first.name || 'Oda'}</span>
              </>
            )
          ) : (
            <span className="text-xs text-gray-400">Bekleniyor</span>
          )}
        </div>
      </div>
      <div className="mt-2 flex justify-center gap-2">
        <button
          type="button"
          title={muted ? 'Sesi aç' : 'Sesi kapat'}
          aria-label={muted ? 'Sesi aç' : 'Sesi kapat'}
          onClick={() => voiceRoom.toggleMute()}
          className="rounded-full bg-white/10 p-2"
        >
          {muted ? <MicOff size={14} /> : <Mic size={14} />}
        </button>
        <button
          type="button"
          title={deafened ? 'Kulaklığı aç' : 'Kulaklığı kapat'}
          aria-label={deafened ? 'Kulaklığı aç' : 'Kulaklığı kapat'}
          onClick={() => voiceRoom.toggleDeafen()}
          className="rounded-full bg-white/10 p-2"
        >
          {deafened ? <HeadphoneOff size={14} /> : <Headphones size={14} />}
        </button>
        <button
          type="button"
          title="Sesten ayrıl"
          aria-label="Sesten ayrıl"
          onClick={() => voiceRoom.leave()}
          className="rounded-full bg-red-600 p-2"
        >
          <PhoneOff size={14} />
        </button>
      </div>
    </div>
  );
}

function clamp(value: number, min: number, max: number): number {
  return Math.min(Math.max(value, min), Math.max(min, max));
}
