/**
 * Screen sharing, drawing and remote control inside the joined room. A share goes to every
 * connection of the mesh; drawing and control travel as room events the service relays only
 * between participants. Control ends with the share, with leaving, and when the controller leaves.
 */
import type { VoiceRemoteInput } from '@velmora/contract';
import { invokeHost } from '../../core/ipc';
import { realtime } from '../../core/realtime';
import { useAppStore } from '../../core/store';
import { idText, record, text, userIdOf } from '../../core/wire';
import { captureScreenSource, segmentFromPayload, type StrokeSegment } from '../../calls';
import { onParticipantLeft, onRoomLeaving, voiceRoom } from './room';
import { useVoiceStore } from './voiceStore';

export const ROOM_SEGMENT_LIMIT = 500;
export const SHARE_REFUSED =
  'Ekran paylaşımına izin verilmedi. Windows ekran yakalama izinlerini kontrol edin.';
export const SHARE_FAILED = 'Ekran paylaşımı başlatılamadı: ';

const selfId = () => userIdOf(useAppStore.getState().user ?? undefined);

function roomKeys() {
  const room = useVoiceStore.getState().room;
  return room ? { groupId: room.groupId, channelId: room.channelId, from: selfId() } : null;
}

/** Bridge calls whose failures change nothing. */
function quietly(channel: string, ...args: unknown[]): void {
  invokeHost(channel, ...args).catch(() => undefined);
}

// ---------------------------------------------------------------------------------------------
// Sharing

async function captureScreen(): Promise<MediaStream> {
  try {
    const sources = await invokeHost('screen:get-sources');
    const first = Array.isArray(sources) ? text(record(sources[0]).id) : '';
    if (first) return await captureScreenSource(first);
  } catch {
    // No usable host source: the browser's picker below.
  }
  return navigator.mediaDevices.getDisplayMedia({ video: true, audio: false });
}

export async function startScreenShare(): Promise<void> {
  const s = useVoiceStore.getState();
  if (!s.room || s.localScreen || Object.keys(s.remoteScreens).length > 0) return;
  let stream: MediaStream;
  try {
    stream = await captureScreen();
  } catch (error) {
    console.error('[voice] screen share failed', error);
    const refused = error instanceof DOMException && error.name === 'NotAllowedError';
    const message = error instanceof Error && error.message ? error.message : 'Bilinmeyen hata';
    window.alert(refused ? SHARE_REFUSED : SHARE_FAILED + message);
    return;
  }
  const keys = roomKeys();
  const mesh = voiceRoom.meshOf();
  const track = stream.getVideoTracks()[0];
  if (!keys || !mesh || !track || useVoiceStore.getState().room?.channelId !== keys.channelId) {
    stream.getTracks().forEach((t) => t.stop());
    return;
  }
  useVoiceStore.setState({ localScreen: stream });
  for (const t of stream.getTracks()) mesh.addTrack(t, stream);
  mesh.renegotiateAll();
  track.addEventListener('ended', () => stopScreenShare(), { once: true });
  realtime.emit('voice-screen-share-status', { ...keys, isSharing: true });
  syncOverlay();
}

export function stopScreenShare(): void {
  const s = useVoiceStore.getState();
  const stream = s.localScreen;
  if (!stream) return;
  const tracks = stream.getTracks();
  const mesh = voiceRoom.meshOf();
  mesh?.removeTracks(tracks);
  tracks.forEach((t) => t.stop());
  useVoiceStore.setState({ localScreen: null, annotationAllowed: false, controlRequestFrom: null });
  endControl();
  mesh?.renegotiateAll();
  const keys = roomKeys();
  if (keys) realtime.emit('voice-screen-share-status', { ...keys, isSharing: false });
  syncOverlay();
}

// ---------------------------------------------------------------------------------------------
// Drawing

type StrokeListener = (segment: StrokeSegment, screenSharerId: string) => void;
const strokeListeners = new Set<StrokeListener>();

export function subscribeStrokes(listener: StrokeListener): () => void {
  strokeListeners.add(listener);
  return () => strokeListeners.delete(listener);
}

export function toggleAnnotation(): void {
  const s = useVoiceStore.getState();
  const keys = roomKeys();
  if (!s.localScreen || !keys) return;
  const allow = !s.annotationAllowed;
  useVoiceStore.setState({ annotationAllowed: allow });
  realtime.emit('voice-screen-annotate-permission', { ...keys, screenSharerId: keys.from, allow });
  syncOverlay();
}

export function sendStroke(screenSharerId: string, segment: StrokeSegment): void {
  const keys = roomKeys();
  if (!keys) return;
  realtime.emit('voice-screen-annotate-stroke', {
    ...keys,
    screenSharerId,
    x0: segment.x0,
    y0: segment.y0,
    x1: segment.x1,
    y1: segment.y1,
    color: segment.color,
    w: segment.w,
  });
}

/** A stroke on the own shared screen also goes to the host overlay. */
export function strokeOnOwnScreen(segment: StrokeSegment): void {
  const s = useVoiceStore.getState();
  if (s.localScreen && s.annotationAllowed) quietly('annot:stroke', segment);
}

function syncOverlay(): void {
  const s = useVoiceStore.getState();
  quietly(s.localScreen && s.annotationAllowed ? 'annot:show' : 'annot:hide');
}

// ---------------------------------------------------------------------------------------------
// Remote control

export function requestControl(sharerId: string): void {
  const keys = roomKeys();
  if (keys) realtime.emit('voice-remote-control-request', { ...keys, toUserId: sharerId });
}

export function answerControl(allow: boolean): void {
  const s = useVoiceStore.getState();
  const keys = roomKeys();
  const requester = s.controlRequestFrom;
  if (!keys || !requester) return;
  realtime.emit('voice-remote-control-response', { ...keys, toUserId: requester, allow });
  quietly('robot:set-allowed', allow);
  useVoiceStore.setState({ controlRequestFrom: null, ...(allow ? { controller: requester } : {}) });
}

/** The sharer withdraws control (also when the share stops or the room is left). */
export function endControl(): void {
  const { controller } = useVoiceStore.getState();
  if (!controller) return;
  const keys = roomKeys();
  if (keys) realtime.emit('voice-remote-control-end', { ...keys, toUserId: controller });
  useVoiceStore.setState({ controller: null });
  quietly('robot:set-allowed', false);
}

/** The controller gives control back. */
export function leaveControl(): void {
  const { controlledUser } = useVoiceStore.getState();
  const keys = roomKeys();
  if (keys && controlledUser)
    realtime.emit('voice-remote-control-end', { ...keys, toUserId: controlledUser });
  useVoiceStore.setState({ controlledUser: null });
}

/** Input of the granted controller, as the host's "robot:" call; anything else is null. */
export function roomInputCall(event: unknown): [string, Record<string, unknown>] | null {
  const e = record(event) as Partial<Record<keyof VoiceRemoteInput, unknown>>;
  const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  const str = (v: unknown) => (typeof v === 'string' ? v : '');
  switch (e.type) {
    case 'mouse-move':
      return ['robot:move-mouse', { x: num(e.x), y: num(e.y) }];
    case 'mouse-down':
    case 'mouse-up':
      return [
        'robot:click',
        {
          x: num(e.x),
          y: num(e.y),
          button: str(e.button) || 'left',
          action: e.type === 'mouse-down' ? 'down' : 'up',
        },
      ];
    case 'wheel':
      return ['robot:scroll', { deltaX: num(e.deltaX), deltaY: num(e.deltaY) }];
    case 'key-down':
    case 'key-up':
      return [
        'robot:key-tap',
        {
          key: str(e.key),
          code: str(e.code),
          modifiers: e.modifiers,
          action: e.type === 'key-down' ? 'down' : 'up',
        },
      ];
    default:
      return null;
  }
}

// ---------------------------------------------------------------------------------------------
// Received room events

/** The payload concerns the joined room (and, when `addressed`, is meant for this user). */
function forRoom(
  payload: unknown,
  addressed: boolean,
): { from: string; p: Record<string, unknown> } | null {
  const p = record(payload);
  const room = useVoiceStore.getState().room;
  if (!room || idText(p.groupId) !== room.groupId || idText(p.channelId) !== room.channelId)
    return null;
  if (addressed && idText(p.toUserId) !== selfId()) return null;
  const from = idText(p.from);
  return from ? { from, p } : null;
}

export function roomShareEvents(): Array<() => void> {
  return [
    realtime.on('voice-screen-share-status', (payload) => {
      const got = forRoom(payload, false);
      if (!got || got.p.isSharing !== false) return;
      // The sharer stopped: its screen goes, and with it drawing and control on it.
      useVoiceStore.setState((s) => {
        const next = { ...s.remoteScreens };
        delete next[got.from];
        return {
          remoteScreens: next,
          ...(s.controlledUser === got.from ? { controlledUser: null } : {}),
          ...(s.localScreen ? {} : { annotationAllowed: false }),
        };
      });
    }),
    realtime.on('voice-screen-annotate-permission', (payload) => {
      const got = forRoom(payload, false);
      if (!got || typeof got.p.allow !== 'boolean') return;
      const sharer = idText(got.p.screenSharerId);
      const s = useVoiceStore.getState();
      const concerns = sharer === selfId() ? s.localScreen !== null : sharer in s.remoteScreens;
      if (concerns && sharer === got.from)
        useVoiceStore.setState({ annotationAllowed: got.p.allow });
    }),
    realtime.on('voice-screen-annotate-stroke', (payload) => {
      const got = forRoom(payload, false);
      if (!got) return;
      const sharer = idText(got.p.screenSharerId);
      const base = segmentFromPayload(got.p, got.from);
      if (!base || !sharer) return;
      // A room stroke keeps its width (within reason).
      const w = typeof got.p.w === 'number' && got.p.w > 0 && got.p.w <= 50 ? got.p.w : 3;
      const segment = { ...base, w };
      if (sharer === selfId()) strokeOnOwnScreen(segment);
      for (const listener of strokeListeners) listener(segment, sharer);
    }),
    realtime.on('voice-remote-control-request', (payload) => {
      const got = forRoom(payload, true);
      const s = useVoiceStore.getState();
      if (!got || !s.localScreen) return;
      const keys = roomKeys();
      if (s.controller && keys) {
        // One controller at a time: a second request is refused at once.
        realtime.emit('voice-remote-control-response', {
          ...keys,
          toUserId: got.from,
          allow: false,
        });
        return;
      }
      useVoiceStore.setState({ controlRequestFrom: got.from });
    }),
    realtime.on('voice-remote-control-response', (payload) => {
      const got = forRoom(payload, true);
      if (!got || typeof got.p.allow !== 'boolean') return;
      useVoiceStore.setState({ controlledUser: got.p.allow ? got.from : null });
    }),
    realtime.on('voice-remote-control-end', (payload) => {
      const got = forRoom(payload, true);
      if (!got) return;
      const s = useVoiceStore.getState();
      if (s.controller !== got.from && s.controlledUser !== got.from) return;
      useVoiceStore.setState({
        ...(s.controller === got.from ? { controller: null } : {}),
        ...(s.controlledUser === got.from ? { controlledUser: null } : {}),
      });
      if (s.controller === got.from) quietly('robot:set-allowed', false);
    }),
    realtime.on('voice-remote-control-event', (payload) => {
      const got = forRoom(payload, true);
      const s = useVoiceStore.getState();
      if (!got || !s.localScreen || got.from !== s.controller) return;
      const call = roomInputCall(got.p.event);
      if (call) quietly(call[0], call[1]);
    }),
  ];
}

// Leaving the room stops the share and ends control either way.
onRoomLeaving(() => {
  leaveControl();
  stopScreenShare();
  endControl();
});

// A participant left: control it held or was granted ends, and its request goes.
onParticipantLeft((userId) => {
  const s = useVoiceStore.getState();
  if (s.controller === userId) endControl();
  if (s.controlledUser === userId) useVoiceStore.setState({ controlledUser: null });
  if (s.controlRequestFrom === userId) useVoiceStore.setState({ controlRequestFrom: null });
});
