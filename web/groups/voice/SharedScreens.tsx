/** The screens shared in the room, each with its drawing surface; others' with "Kontrol iste". */
import { useRef } from 'react';
import { useAppStore } from '../../core/store';
import { userIdOf } from '../../core/wire';
import { DrawingSurface } from '../../calls';
import { StreamVideo } from './parts';
import {
  ROOM_SEGMENT_LIMIT,
  answerControl,
  requestControl,
  sendStroke,
  strokeOnOwnScreen,
  subscribeStrokes,
} from './share';
import { useVoiceStore } from './voiceStore';

function Screen({
  sharerId,
  stream,
  own,
}: {
  sharerId: string;
  stream: MediaStream;
  own: boolean;
}) {
  const ownId = useAppStore((s) => userIdOf(s.user ?? undefined));
  const name = useVoiceStore((s) => s.participants.find((p) => p.userId === sharerId)?.name);
  const allowed = useVoiceStore((s) => s.annotationAllowed);
  const controlling = useVoiceStore((s) => s.controlledUser === sharerId);
  const video = useRef<HTMLVideoElement | null>(null);
  return (
    <figure
      className="relative mb-3 overflow-hidden rounded-xl bg-black"
      data-testid="voice-screen"
      data-sharer-id={sharerId}
    >
      <figcaption className="absolute left-2 top-2 z-10 rounded bg-black/60 px-2 py-0.5 text-xs">
        {own ? 'Sen — Ekran' : `${name || 'Ekran'} — Ekran`}
      </figcaption>
      <div className="relative aspect-video w-full">
        <ScreenVideo stream={stream} videoRef={video} />
        <DrawingSurface
          videoRef={video}
          ownId={ownId}
          sharerId={sharerId}
          canDraw={allowed && !own && !controlling}
          maxSegments={ROOM_SEGMENT_LIMIT}
          subscribe={subscribeStrokes}
          send={(segment) => sendStroke(sharerId, segment)}
          onSegment={own ? strokeOnOwnScreen : undefined}
        />
      </div>
      {!own && (
        <button
          type="button"
          onClick={() => requestControl(sharerId)}
          disabled={controlling}
          className="absolute right-2 top-2 z-10 rounded bg-black/60 px-2 py-0.5 text-xs disabled:opacity-40"
        >
          Kontrol iste
        </button>
      )}
    </figure>
  );
}

/** The shared video, its element handed to the drawing surface for the picture's geometry. */
function ScreenVideo({
  stream,
  videoRef,
}: {
  stream: MediaStream;
  videoRef: React.MutableRefObject<HTMLVideoElement | null>;
}) {
  return (
    <div
      className="h-full w-full"
      ref={(box) => {
        videoRef.current = box?.querySelector('video') ?? null;
      }}
    >
      <StreamVideo
        stream={stream}
        className="h-full w-full object-contain"
        testId="voice-screen-video"
      />
    </div>
  );
}

export function SharedScreens() {
  const own = useVoiceStore((s) => s.localScreen);
  const remote = useVoiceStore((s) => s.remoteScreens);
  const ownId = useAppStore((s) => userIdOf(s.user ?? undefined));
  return (
    <>
      {own && <Screen sharerId={ownId} stream={own} own />}
      {Object.entries(remote).map(([id, stream]) => (
        <Screen key={`${id}:${stream.id}`} sharerId={id} stream={stream} own={false} />
      ))}
    </>
  );
}

/** The sharer's question when someone asks for control. */
export function ControlRequestBar() {
  const from = useVoiceStore((s) => s.controlRequestFrom);
  const name = useVoiceStore((s) => s.participants.find((p) => p.userId === from)?.name);
  if (!from) return null;
  return (
    <div
      role="alert"
      className="flex items-center gap-2 rounded bg-amber-600/80 px-2 py-1 text-xs"
      data-testid="voice-control-request"
    >
      <span>Kontrol isteği{name ? `: ${name}` : ''}</span>
      <button
        type="button"
        className="rounded bg-green-600 px-2 py-0.5"
        onClick={() => answerControl(true)}
      >
        Kabul
      </button>
      <button
        type="button"
        className="rounded bg-red-600 px-2 py-0.5"
        onClick={() => answerControl(false)}
      >
        Reddet
      </button>
    </div>
  );
}
