/**
 * The open call: the tiles, the controls, the timer and pings, full window or as a small card
 * that can be dragged. The media live in the session this screen owns.
 */
import {
  Maximize2,
  Mic,
  MicOff,
  Minimize2,
  Monitor,
  MonitorOff,
  MousePointer2,
  PenLine,
  PhoneOff,
  Video,
  VideoOff,
} from 'lucide-react';
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from 'react';
import { Avatar } from '../../core/components/Avatar';
import { useAppStore } from '../../core/store';
import { text } from '../../core/wire';
import { browserEnvironment, realtimeLink } from '../media/browser';
import {
  MediaSession,
  type MediaEnvironment,
  type SessionView,
  type SignalingLink,
} from '../media/session';
import { DrawingSurface } from '../screen/DrawingSurface';
import { BeingControlledBar, RemoteControlDialog } from '../screen/RemoteControlDialog';
import { RemoteInputLayer } from '../screen/RemoteInputLayer';
import { CALL_SEGMENT_LIMIT, segmentFromPayload, type StrokeSegment } from '../screen/strokes';
import type { ActiveCall } from '../types';
import {
  callTimerLabel,
  draggedCardPosition,
  gridShape,
  pingColourClass,
  restingCardPosition,
} from './format';
import { useStreamOn, useTrackLive, useVideoHasFrames } from './useMediaState';

export interface CallScreenProps {
  call: ActiveCall;
  ownId: string;
  /** Called once, when the call has ended here. */
  onEnd: () => void;
  minimised: boolean;
  onToggleMinimise: () => void;
  /** Tests give their own signalling and media; the app uses the realtime connection. */
  link?: SignalingLink;
  environment?: MediaEnvironment;
}

/** One session per mounted screen; it ends silently if the screen goes away first. */
function useMediaSession(props: CallScreenProps): MediaSession | null {
  const [session, setSession] = useState<MediaSession | null>(null);
  const latestEnd = useRef(props.onEnd);
  useEffect(() => {
    latestEnd.current = props.onEnd;
  });
  const { call, ownId, link, environment } = props;
  useEffect(() => {
    const logId = `call:${Date.now().toString(36)}`;
    const created = new MediaSession(
      call,
      ownId,
      link ?? realtimeLink,
      environment ?? browserEnvironment(),
      () => latestEnd.current(),
      logId,
    );
    setSession(created);
    void created.start();
    return () => created.dispose();
  }, [call, ownId, link, environment]);
  return session;
}

const EMPTY_VIEW: SessionView | null = null;

function useSessionView(session: MediaSession | null): SessionView | null {
  const subscribe = useCallback(
    (listener: () => void) => session?.subscribe(listener) ?? (() => undefined),
    [session],
  );
  return useSyncExternalStore(subscribe, () => session?.view ?? EMPTY_VIEW);
}

function PingFigure({ ping, testId }: { ping: number | null; testId: string }) {
  if (ping === null) return null;
  return (
    <span data-testid={testId} className={`font-mono ${pingColourClass(ping)}`}>
      {ping}ms
    </span>
  );
}

type TileId = 'remote-camera' | 'own-audio' | 'remote-screen' | 'own-camera' | 'own-screen';

function Tile({
  id,
  shown,
  focused,
  onFocus,
  label,
  ring,
  badge,
  children,
}: {
  id: TileId;
  shown: boolean;
  focused: TileId | null;
  onFocus: (id: TileId) => void;
  label: ReactNode;
  ring?: boolean;
  badge?: string;
  children: ReactNode;
}) {
  const hidden = !shown || (focused !== null && focused !== id);
  return (
    <div
      data-testid={`tile-${id}`}
      hidden={hidden}
      className={`relative min-h-0 min-w-0 overflow-hidden rounded-xl bg-gray-900 ${
        focused === id ? 'col-span-full row-span-full' : ''
      } ${ring ? 'ring-4 ring-violet-500' : ''}`}
      onDoubleClick={() => onFocus(id)}
    >
      {children}
      {badge && (
        <span className="absolute right-2 top-2 rounded-full bg-violet-600 px-2 py-0.5 text-xs font-medium text-white">
          {badge}
        </span>
      )}
      <div className="absolute bottom-2 left-2 flex items-center gap-1.5 rounded-md bg-black/60 px-2 py-1 text-xs text-white">
        {label}
      </div>
    </div>
  );
}

function AvatarFill({ name, image, size }: { name: string; image?: string; size: number }) {
  return (
    <div className="absolute inset-0 flex flex-col items-center justify-center gap-2 text-white">
      <Avatar name={name} image={image} size={size} />
      <span className="text-sm font-medium">{name}</span>
    </div>
  );
}

function ControlButton({
  label,
  onClick,
  className,
  children,
}: {
  label: string;
  onClick: () => void;
  className?: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      onClick={onClick}
      className={`flex h-11 w-11 items-center justify-center rounded-full text-white shadow focus:outline-none focus-visible:ring-2 focus-visible:ring-white ${
        className ?? 'bg-white/15 hover:bg-white/25'
      }`}
    >
      {children}
    </button>
  );
}

/** The card's size as its styles give it: min(100vw − 2rem, 24rem) by min(42vh, 22rem), ≥ 12rem. */
function cardSize(windowWidth: number, windowHeight: number) {
  return {
    width: Math.min(windowWidth - 32, 384),
    height: Math.max(192, Math.min(0.42 * windowHeight, 352)),
  };
}

function windowSize() {
  return { width: window.innerWidth, height: window.innerHeight };
}

/**
 * The minimised card's place: bottom left whenever it is minimised and on every resize, else
 * where it was dragged to.
 */
function useCardPlacement(minimised: boolean) {
  const [size, setSize] = useState(windowSize);
  const [dragged, setDragged] = useState<{ left: number; top: number } | null>(null);
  const [wasMinimised, setWasMinimised] = useState(minimised);
  if (wasMinimised !== minimised) {
    setWasMinimised(minimised);
    setDragged(null);
  }
  useEffect(() => {
    const onResize = () => {
      setSize(windowSize());
      setDragged(null);
    };
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  const card = cardSize(size.width, size.height);
  const position = dragged ?? restingCardPosition(card, size.width, size.height);

  const startDrag = (event: React.PointerEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const start = { x: event.clientX, y: event.clientY, ...position };
    const move = (e: PointerEvent) =>
      setDragged(
        draggedCardPosition(
          start.left + e.clientX - start.x,
          start.top + e.clientY - start.y,
          cardSize(window.innerWidth, window.innerHeight),
          window.innerWidth,
          window.innerHeight,
        ),
      );
    const stop = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', stop);
      window.removeEventListener('pointercancel', stop);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', stop);
    window.addEventListener('pointercancel', stop);
  };
  return { position, startDrag };
}

export function CallScreen(props: CallScreenProps) {
  const { call, ownId, minimised, onToggleMinimise } = props;
  const session = useMediaSession(props);
  const view = useSessionView(session);
  const me = useAppStore((state) => state.user);
  const cameraEnabled = useAppStore((state) => state.cameraEnabled);
  const audioOutputEnabled = useAppStore((state) => state.audioOutputEnabled);
  const [focused, setFocused] = useState<TileId | null>(null);
  const [focusMinimised, setFocusMinimised] = useState(minimised);
  // Minimising (and restoring) clears the focus.
  if (focusMinimised !== minimised) {
    setFocusMinimised(minimised);
    setFocused(null);
  }
  const { position, startDrag } = useCardPlacement(minimised);

  const remoteVideo = useRef<HTMLVideoElement>(null);
  const ownVideo = useRef<HTMLVideoElement>(null);
  const remoteScreen = useRef<HTMLVideoElement>(null);
  const ownScreen = useRef<HTMLVideoElement>(null);

  const v = view;
  useStreamOn(remoteVideo, v?.remoteCameraStream ?? null);
  useStreamOn(ownVideo, v?.localStream ?? null);
  useStreamOn(remoteScreen, v?.remoteScreenStream ?? null);
  useStreamOn(ownScreen, v?.screenStream ?? null);
  const remoteFrames = useVideoHasFrames(remoteVideo, v?.remoteCameraStream ?? null);
  const ownFrames = useVideoHasFrames(ownVideo, v?.localStream ?? null);
  const remoteTrackLive = useTrackLive(v?.remoteVideoTrack ?? null);
  const ownTrack = v?.localStream?.getVideoTracks()[0] ?? null;
  const ownTrackLive = useTrackLive(ownTrack);

  // The remote audio plays through the camera element: silent while the headphones are off.
  useEffect(() => {
    if (remoteVideo.current) remoteVideo.current.volume = audioOutputEnabled ? 1 : 0;
  }, [audioOutputEnabled, v?.status, v?.remoteCameraStream]);

  const subscribeStrokes = useCallback(
    (listener: (segment: StrokeSegment, sharer: string) => void) =>
      session?.onRemoteStroke((payload) => {
        const segment = segmentFromPayload(payload, call.remoteUserId);
        if (segment) listener(segment, text(payload.screenSharerId));
      }) ?? (() => undefined),
    [session, call.remoteUserId],
  );
  const sendOnRemoteScreen = useCallback(
    (segment: StrokeSegment) => session?.sendStroke(segment, call.remoteUserId),
    [session, call.remoteUserId],
  );
  const sendOnOwnScreen = useCallback(
    (segment: StrokeSegment) => session?.sendStroke(segment, ownId),
    [session, ownId],
  );
  const toOverlay = useCallback(
    (segment: StrokeSegment) => session?.forwardToOverlay(segment),
    [session],
  );
  const sendInput = useMemo(
    () => (message: Parameters<MediaSession['sendInput']>[0]) => session?.sendInput(message),
    [session],
  );

  if (!v || !session) return null;

  const connected = v.status === 'connected';
  const remoteScreenShown = v.remoteSharing && v.remoteScreenStream !== null;
  const ownScreenShown = v.sharing && v.screenStream !== null;
  const shown: Record<TileId, boolean> = {
    'remote-camera': connected,
    'own-audio': !call.isVideoCall && connected && !remoteScreenShown && !ownScreenShown,
    'remote-screen': remoteScreenShown,
    'own-camera': call.isVideoCall,
    'own-screen': ownScreenShown,
  };
  const count = Object.values(shown).filter(Boolean).length;
  const twoCameras =
    minimised && call.isVideoCall && count === 2 && shown['remote-camera'] && shown['own-camera'];
  const grid = focused ? { columns: 1, rows: 1 } : gridShape(count, twoCameras);
  const avatarSize = count >= 3 ? 64 : 112;
  const remoteVideoShown = call.isVideoCall && !v.remoteVideoOff && remoteTrackLive && remoteFrames;
  const ownVideoShown =
    !v.cameraOff && ownTrackLive && ownTrack?.enabled === true && cameraEnabled && ownFrames;
  const ownName = text(me?.name);
  const ownImage = text(me?.profileImage) || undefined;
  const timer = callTimerLabel(connected, v.elapsed);
  const focus = (id: TileId) => setFocused((current) => (current === id ? null : id));
  const remoteCanBeControlled = v.remotePlatform === 'desktop' || v.remotePlatform === 'mobile';

  const tiles = (
    <div
      className="grid min-h-0 flex-1 gap-2"
      style={{
        gridTemplateColumns: `repeat(${grid.columns}, minmax(0, 1fr))`,
        gridTemplateRows: `repeat(${grid.rows}, minmax(0, 1fr))`,
      }}
    >
      <Tile
        id="remote-camera"
        shown={shown['remote-camera']}
        focused={focused}
        onFocus={focus}
        label={
          <>
            <Video size={12} aria-hidden="true" />
            <span>{call.remoteName}</span>
            <PingFigure ping={v.remotePing} testId="tile-remote-ping" />
          </>
        }
      >
        <video
          ref={remoteVideo}
          data-testid="remote-video"
          autoPlay
          playsInline
          className={`h-full w-full object-cover ${remoteVideoShown ? '' : 'invisible'}`}
        />
        {!remoteVideoShown && (
          <AvatarFill name={call.remoteName} image={call.remoteImage} size={avatarSize} />
        )}
      </Tile>
      <Tile
        id="own-audio"
        shown={shown['own-audio']}
        focused={focused}
        onFocus={focus}
        label={
          <>
            <Mic size={12} aria-hidden="true" />
            <span>Sen</span>
            <PingFigure ping={v.ownPing} testId="tile-own-ping" />
          </>
        }
      >
        <AvatarFill name={ownName} image={ownImage} size={avatarSize} />
      </Tile>
      <Tile
        id="remote-screen"
        shown={shown['remote-screen']}
        focused={focused}
        onFocus={focus}
        ring={v.mayDraw && !v.controlling}
        badge={v.mayDraw && !v.controlling ? 'Çizebilirsin' : undefined}
        label={
          <>
            <Monitor size={12} aria-hidden="true" />
            <span>{call.remoteName} - Ekran</span>
          </>
        }
      >
        <video
          ref={remoteScreen}
          data-testid="remote-screen-video"
          autoPlay
          playsInline
          muted
          className="h-full w-full bg-black object-contain"
        />
        {remoteScreenShown && (
          <DrawingSurface
            videoRef={remoteScreen}
            ownId={ownId}
            sharerId={call.remoteUserId}
            canDraw={v.mayDraw && !v.controlling}
            maxSegments={CALL_SEGMENT_LIMIT}
            subscribe={subscribeStrokes}
            send={sendOnRemoteScreen}
          />
        )}
        {remoteScreenShown && v.controlling && (
          <RemoteInputLayer videoRef={remoteScreen} send={sendInput} />
        )}
      </Tile>
      <Tile
        id="own-camera"
        shown={shown['own-camera']}
        focused={focused}
        onFocus={focus}
        label={
          <>
            <Video size={12} aria-hidden="true" />
            <span>Sen</span>
            <PingFigure ping={v.ownPing} testId="tile-own-camera-ping" />
          </>
        }
      >
        <video
          ref={ownVideo}
          data-testid="own-video"
          autoPlay
          playsInline
          muted
          className={`h-full w-full -scale-x-100 object-cover ${ownVideoShown ? '' : 'invisible'}`}
        />
        {!ownVideoShown && <AvatarFill name={ownName} image={ownImage} size={avatarSize} />}
      </Tile>
      <Tile
        id="own-screen"
        shown={shown['own-screen']}
        focused={focused}
        onFocus={focus}
        ring={v.drawGranted}
        badge={v.drawGranted ? 'Çizim aktif' : undefined}
        label={
          <>
            <Monitor size={12} aria-hidden="true" />
            <span>Sen - Ekran</span>
            <PingFigure ping={v.ownPing} testId="tile-own-screen-ping" />
          </>
        }
      >
        <video
          ref={ownScreen}
          autoPlay
          playsInline
          muted
          className="h-full w-full bg-black object-contain"
        />
        {ownScreenShown && (
          <DrawingSurface
            videoRef={ownScreen}
            ownId={ownId}
            sharerId={ownId}
            canDraw={v.drawGranted}
            maxSegments={CALL_SEGMENT_LIMIT}
            subscribe={subscribeStrokes}
            send={sendOnOwnScreen}
            onSegment={toOverlay}
          />
        )}
      </Tile>
    </div>
  );

  const waiting = !connected && count === 0 && (
    <div className="flex flex-1 items-center justify-center gap-10 text-white">
      <div className="flex flex-col items-center gap-2">
        <Avatar name={ownName} image={ownImage} size={96} />
        <span className="text-sm">Sen</span>
      </div>
      <div className="flex flex-col items-center gap-2">
        <Avatar name={call.remoteName} image={call.remoteImage} size={96} />
        <span className="text-sm">{call.remoteName}</span>
      </div>
    </div>
  );

  const muteButton = (
    <ControlButton
      label={v.muted ? 'Sesi Aç' : 'Sesi Kapat'}
      onClick={() => session.toggleMute()}
      className={v.muted ? 'bg-red-600 hover:bg-red-700' : undefined}
    >
      {v.muted ? <MicOff size={20} /> : <Mic size={20} />}
    </ControlButton>
  );
  const cameraButton = call.isVideoCall && v.hasCamera && (
    <ControlButton
      label={v.cameraOff ? 'Kamerayı Aç' : 'Kamerayı Kapat'}
      onClick={() => session.toggleCamera()}
      className={v.cameraOff ? 'bg-red-600 hover:bg-red-700' : undefined}
    >
      {v.cameraOff ? <VideoOff size={20} /> : <Video size={20} />}
    </ControlButton>
  );
  const hangUpButton = (
    <ControlButton
      label="Aramayı Sonlandır"
      onClick={() => session.hangUp()}
      className="bg-red-600 hover:bg-red-700"
    >
      <PhoneOff size={20} />
    </ControlButton>
  );
  const dialogs = (
    <>
      {v.controlRequestFrom && (
        <RemoteControlDialog
          remoteName={call.remoteName}
          onAnswer={(accepted) => session.answerControlRequest(accepted)}
        />
      )}
    </>
  );

  if (minimised) {
    return (
      <div
        data-testid="call-screen"
        data-status={v.status}
        data-minimised="true"
        className="fixed z-[9997] flex flex-col overflow-hidden rounded-2xl bg-gray-950 shadow-2xl"
        style={{
          left: position.left,
          top: position.top,
          width: 'min(calc(100vw - 2rem), 24rem)',
          height: 'min(42vh, 22rem)',
          minHeight: '12rem',
        }}
      >
        <div
          title="Sürükle"
          className="flex cursor-move touch-none select-none items-center justify-between gap-2 bg-black/40 px-3 py-2 text-sm text-white"
          onPointerDown={startDrag}
        >
          <span className="truncate font-medium">{call.remoteName}</span>
          <button
            type="button"
            title="Aramayı tam ekran aç"
            aria-label="Aramayı tam ekran aç"
            className="rounded p-1 hover:bg-white/15"
            onPointerDown={(event) => event.stopPropagation()}
            onClick={onToggleMinimise}
          >
            <Maximize2 size={16} />
          </button>
        </div>
        <div className="flex min-h-0 flex-1 p-2">{waiting || tiles}</div>
        <div className="flex items-center justify-between gap-2 bg-black/40 px-3 py-2 text-xs text-white">
          <div className="flex flex-col">
            <span data-testid="call-timer">{timer}</span>
            <span>
              Sen <PingFigure ping={v.ownPing} testId="own-ping" />
              {' · '}Uzak <PingFigure ping={v.remotePing} testId="remote-ping" />
            </span>
          </div>
          <div className="flex gap-2">
            {muteButton}
            {cameraButton}
            {hangUpButton}
          </div>
        </div>
        {dialogs}
      </div>
    );
  }

  return (
    <div
      data-testid="call-screen"
      data-status={v.status}
      className="fixed inset-0 z-[9997] flex flex-col bg-gray-950 p-4 text-white"
    >
      {v.beingControlled && (
        <BeingControlledBar remoteName={call.remoteName} onStop={() => session.endControl()} />
      )}
      <div className="relative flex h-10 shrink-0 items-center justify-center">
        {connected ? (
          <span
            data-testid="call-timer"
            className="rounded-full bg-white/10 px-4 py-1 font-mono text-sm"
          >
            {timer}
          </span>
        ) : (
          <span data-testid="call-timer" className="animate-pulse text-sm text-gray-300">
            {timer}
          </span>
        )}
        <span className="absolute left-0 flex gap-3 text-xs text-gray-300">
          <span>
            Sen <PingFigure ping={v.ownPing} testId="own-ping" />
          </span>
          <span>
            Uzak <PingFigure ping={v.remotePing} testId="remote-ping" />
          </span>
        </span>
        <button
          type="button"
          title="Küçült — arka planda aramaya devam et"
          aria-label="Küçült — arka planda aramaya devam et"
          className="absolute right-0 flex items-center gap-1 rounded-lg px-2 py-1 text-sm hover:bg-white/10"
          onClick={onToggleMinimise}
        >
          <Minimize2 size={16} />
          <span className="hidden sm:inline">Küçült</span>
        </button>
      </div>
      <div className="flex min-h-0 flex-1 py-3">{waiting || tiles}</div>
      {v.shareError && !v.sharing && (
        <p role="alert" data-testid="share-error" className="mb-2 text-center text-sm text-red-400">
          {v.shareError}
        </p>
      )}
      <div className="flex shrink-0 items-center justify-center gap-3">
        {muteButton}
        {cameraButton}
        <ControlButton
          label={v.sharing ? 'Ekran Paylaşımını Durdur' : 'Ekran Paylaş'}
          onClick={() => void (v.sharing ? session.stopScreenShare() : session.startScreenShare())}
          className={v.sharing ? 'bg-blue-600 hover:bg-blue-700' : undefined}
        >
          {v.sharing ? <MonitorOff size={20} /> : <Monitor size={20} />}
        </ControlButton>
        {v.sharing && (
          <ControlButton
            label={
              v.drawGranted
                ? 'Karşıdakinin çizim iznini kapat'
                : 'Karşıdakine ekran üstüne çizim izni ver'
            }
            onClick={() => session.toggleDrawGrant()}
            className={v.drawGranted ? 'bg-violet-600 hover:bg-violet-700' : undefined}
          >
            <PenLine size={20} />
          </ControlButton>
        )}
        {v.remoteSharing && remoteCanBeControlled && (
          <RemoteControlButton view={v} session={session} />
        )}
        {hangUpButton}
      </div>
      {dialogs}
    </div>
  );
}

function RemoteControlButton({ view, session }: { view: SessionView; session: MediaSession }) {
  if (view.controlling) {
    return (
      <button
        type="button"
        className="flex h-11 items-center gap-2 rounded-full bg-orange-600 px-4 text-sm font-medium hover:bg-orange-700"
        onClick={() => session.endControl()}
      >
        <MousePointer2 size={18} aria-hidden="true" />
        Uzaktan Kontrolü Durdur
      </button>
    );
  }
  if (view.controlPending) {
    return (
      <button
        type="button"
        className="flex h-11 animate-pulse items-center gap-2 rounded-full bg-yellow-500 px-4 text-sm font-medium text-black hover:bg-yellow-600"
        onClick={() => session.cancelControlRequest()}
      >
        <MousePointer2 size={18} aria-hidden="true" />
        İsteği İptal Et
      </button>
    );
  }
  return (
    <button
      type="button"
      className="flex h-11 items-center gap-2 rounded-full bg-white/15 px-4 text-sm font-medium hover:bg-white/25"
      onClick={() => session.requestControl()}
    >
      <MousePointer2 size={18} aria-hidden="true" />
      Uzaktan Kontrol İste
    </button>
  );
}
