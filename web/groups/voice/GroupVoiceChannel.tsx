/** The room view: shared screens, the participants' tiles and the room's switches. */
import {
  Monitor,
  MonitorOff,
  PenLine,
  Headphones,
  HeadphoneOff,
  Minimize2,
  Mic,
  MicOff,
  PhoneOff,
  Video,
  VideoOff,
} from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { pingColour, tileDuration } from './format';
import { Avatar, StreamVideo, useSecondTick } from './parts';
import { voiceRoom } from './room';
import { ControlRequestBar, SharedScreens } from './SharedScreens';
import {
  endControl,
  leaveControl,
  startScreenShare,
  stopScreenShare,
  toggleAnnotation,
} from './share';
import { useVoiceStore, type Participant } from './voiceStore';

const PING_CLASS = { green: 'text-green-400', yellow: 'text-yellow-400', red: 'text-red-400' };

export function GroupVoiceChannel({ shown }: { shown: boolean }) {
  const room = useVoiceStore((s) => s.room);
  const participants = useVoiceStore((s) => s.participants);
  const muted = useVoiceStore((s) => s.muted);
  const deafened = useVoiceStore((s) => s.deafened);
  const videoOn = useVoiceStore((s) => s.videoOn);
  const sharing = useVoiceStore((s) => s.localScreen !== null);
  const otherShares = useVoiceStore((s) => Object.keys(s.remoteScreens).length > 0);
  const annotation = useVoiceStore((s) => s.annotationAllowed);
  const controller = useVoiceStore((s) => s.controller);
  const controlling = useVoiceStore((s) => s.controlledUser !== null);
  const [focused, setFocused] = useState<string | null>(null);
  const share = () => (sharing ? stopScreenShare() : void startScreenShare());
  const now = useSecondTick();

  // While on screen the minimised bar steps aside.
  useEffect(() => {
    if (!shown) return;
    useVoiceStore.setState({ viewShown: true });
    return () => useVoiceStore.setState({ viewShown: false });
  }, [shown]);

  if (!room) return null;
  const focusedParticipant = participants.find((p) => p.userId === focused) ?? null;
  const strip = focusedParticipant
    ? participants.filter((p) => p !== focusedParticipant)
    : participants;

  return (
    <div className="flex h-full min-h-0 flex-col bg-gray-950 text-white" data-testid="voice-room">
      {/* Wraps rather than squeezing the room's name out when a control request shows. */}
      <div className="flex flex-wrap items-center gap-2 border-b border-white/10 px-3 py-2">
        <div className="min-w-[8rem] flex-1">
          <p className="truncate font-semibold" data-testid="voice-room-name">
            {room.channelName}
          </p>
          <p
            className="text-xs text-gray-400"
            data-testid="voice-room-count"
          >{`${participants.length} kişi`}</p>
        </div>
        <ControlRequestBar />
        <button
          type="button"
          onClick={share}
          disabled={!sharing && otherShares}
          className="rounded px-2 py-1 text-xs hover:bg-white/10 disabled:opacity-40"
        >
          <Monitor size={14} className="mr-1 inline" />
          {sharing ? 'Paylaşılıyor' : 'Ekran'}
        </button>
        <button
          type="button"
          onClick={toggleAnnotation}
          disabled={!sharing}
          className="rounded px-2 py-1 text-xs hover:bg-white/10 disabled:opacity-40"
        >
          <PenLine size={14} className="mr-1 inline" />
          {annotation ? 'Çizim Açık' : 'Çizim'}
        </button>
        {focusedParticipant && (
          <button
            type="button"
            onClick={() => setFocused(null)}
            className="rounded px-2 py-1 text-xs hover:bg-white/10"
          >
            Izgara görünümü
          </button>
        )}
        <button
          type="button"
          title="Küçült — grupta gezinmeye devam et (ses açık)"
          aria-label="Küçült"
          onClick={() => useVoiceStore.setState({ minimised: true })}
          className="rounded p-1.5 hover:bg-white/10"
        >
          <Minimize2 size={16} />
        </button>
        <button
          type="button"
          title="Sesten ayrıl"
          aria-label="Sesten ayrıl"
          onClick={() => voiceRoom.leave()}
          className="rounded bg-red-600 p-1.5"
        >
          <PhoneOff size={16} />
        </button>
      </div>
      <div className="min-h-0 flex-1 overflow-auto p-3">
        <SharedScreens />
        {focusedParticipant && (
          <div className="mb-3 h-[60%]">
            <Tile
              participant={focusedParticipant}
              own={participants[0] === focusedParticipant}
              now={now}
              large
              focused
              onFocus={() => setFocused(null)}
            />
          </div>
        )}
        <div
          className={
            focusedParticipant
              ? 'flex gap-2 overflow-x-auto'
              : 'grid grid-cols-[repeat(auto-fill,minmax(180px,1fr))] gap-3'
          }
        >
          {strip.map((p) => (
            <Tile
              key={p.userId}
              participant={p}
              own={p === participants[0]}
              now={now}
              focused={false}
              onFocus={() => setFocused(p.userId)}
            />
          ))}
        </div>
      </div>
      <div className="flex flex-wrap items-center justify-center gap-2 border-t border-white/10 px-3 py-2">
        <RoomButton
          label={muted ? 'Mikrofonu Aç' : 'Mikrofonu Kapat'}
          onClick={() => voiceRoom.toggleMute()}
        >
          {muted ? <MicOff size={16} /> : <Mic size={16} />}
        </RoomButton>
        <RoomButton
          label={deafened ? 'Sesi Aç' : 'Sesi Kapat (Deafen)'}
          onClick={() => voiceRoom.toggleDeafen()}
        >
          {deafened ? <HeadphoneOff size={16} /> : <Headphones size={16} />}
        </RoomButton>
        <RoomButton
          label={sharing ? 'Ekran paylaşımını durdur' : 'Ekran paylaş'}
          onClick={share}
          disabled={!sharing && otherShares}
        >
          {sharing ? <MonitorOff size={16} /> : <Monitor size={16} />}
        </RoomButton>
        {sharing && (
          <RoomButton
            label={annotation ? 'Çizimi kapat' : 'Çizime izin ver'}
            onClick={toggleAnnotation}
          >
            <PenLine size={16} />
          </RoomButton>
        )}
        <RoomButton label="Kontrol iznini iptal et" onClick={endControl} disabled={!controller}>
          <MonitorOff size={16} />
        </RoomButton>
        <RoomButton label="Kontrolden çık" onClick={leaveControl} disabled={!controlling}>
          <MonitorOff size={16} />
        </RoomButton>
        <RoomButton
          label={videoOn ? 'Kamerayı Kapat' : 'Kamerayı Aç'}
          onClick={() => void voiceRoom.toggleVideo()}
        >
          {videoOn ? <VideoOff size={16} /> : <Video size={16} />}
        </RoomButton>
        <RoomButton label="Kanaldan ayrıl" danger onClick={() => voiceRoom.leave()}>
          <PhoneOff size={16} />
        </RoomButton>
      </div>
    </div>
  );
}

function RoomButton({
  label,
  onClick,
  children,
  danger = false,
  disabled = false,
}: {
  label: string;
  onClick: () => void;
  children: React.ReactNode;
  danger?: boolean;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={disabled}
      className={`flex items-center gap-1.5 rounded-full px-3 py-1.5 text-sm disabled:opacity-40 ${
        danger ? 'bg-red-600' : 'bg-white/10 hover:bg-white/20'
      }`}
    >
      {children}
      {label}
    </button>
  );
}

function Tile({
  participant,
  own,
  now,
  large = false,
  focused,
  onFocus,
}: {
  participant: Participant;
  own: boolean;
  now: number;
  large?: boolean;
  focused: boolean;
  onFocus: () => void;
}) {
  const stream = useVoiceStore((s) => (own ? s.localStream : s.remoteVoice[participant.userId]));
  const videoOn = useVoiceStore((s) => (own ? s.videoOn : false));
  const speaking = useVoiceStore((s) => s.speaking === participant.userId);
  const box = useRef<HTMLDivElement>(null);
  const hasVideo =
    (own ? videoOn : true) &&
    stream?.getVideoTracks().some((t) => t.readyState === 'live' && t.enabled);
  const fullScreen = () => {
    if (document.fullscreenElement) void document.exitFullscreen().catch(() => undefined);
    else void box.current?.requestFullscreen().catch(() => undefined);
  };
  return (
    <div
      ref={box}
      data-testid="voice-tile"
      data-user-id={participant.userId}
      className={`group/tile relative flex ${large ? 'h-full' : 'h-40'} flex-col items-center justify-center rounded-xl bg-gray-800 ${
        speaking ? 'ring-2 ring-green-500' : ''
      }`}
    >
      {hasVideo && stream ? (
        <StreamVideo
          stream={stream}
          className="h-full w-full rounded-xl object-cover"
          title="Çift tıkla: tam ekran"
          onDoubleClick={fullScreen}
        />
      ) : (
        <Avatar name={participant.name} image={participant.profileImage} size={56} />
      )}
      <div className="absolute bottom-1 left-2 right-2 flex items-center gap-1 text-xs">
        <span className="truncate" data-testid="voice-tile-name">
          {participant.name}
          {own && ' (Sen)'}
        </span>
        {participant.isMuted && <MicOff size={12} aria-label="Sessiz" className="text-red-400" />}
        <span className="ml-auto text-gray-300">{tileDuration(now - participant.joinedAt)}</span>
        {participant.ping !== null && (
          <span
            className={PING_CLASS[pingColour(participant.ping)]}
          >{`${participant.ping} ms`}</span>
        )}
      </div>
      <div className="absolute right-1 top-1 hidden gap-1 group-hover/tile:flex">
        <button type="button" onClick={onFocus} className="rounded bg-black/60 px-2 py-0.5 text-xs">
          {focused ? 'Küçült' : 'Odaklan'}
        </button>
        {hasVideo && (
          <button
            type="button"
            onClick={fullScreen}
            className="rounded bg-black/60 px-2 py-0.5 text-xs"
          >
            {document.fullscreenElement ? 'Küçült' : 'Tam Ekran'}
          </button>
        )}
      </div>
    </div>
  );
}
