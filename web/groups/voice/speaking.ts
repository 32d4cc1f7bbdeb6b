/**
 * The speaking indicator: one audio context per room, an analyser per stream (own and remote),
 * read every animation frame; the loudest stream above the threshold marks its participant. Nodes
 * go with their stream; the context and the frame loop go when the room is left.
 */
import { useAppStore } from '../../core/store';
import { userIdOf } from '../../core/wire';
import { loudest, rms } from './format';
import { onRoomEntered, onRoomLeaving } from './room';
import { useVoiceStore } from './voiceStore';

interface Tap {
  stream: MediaStream;
  source: MediaStreamAudioSourceNode;
  analyser: AnalyserNode;
  samples: Uint8Array<ArrayBuffer>;
}

let context: AudioContext | null = null;
let frame = 0;
let unsubscribe: (() => void) | null = null;
const taps = new Map<string, Tap>();

function streamsNow(): Map<string, MediaStream> {
  const s = useVoiceStore.getState();
  const out = new Map<string, MediaStream>();
  const me = userIdOf(useAppStore.getState().user ?? undefined);
  if (s.localStream) out.set(me, s.localStream);
  for (const [id, stream] of Object.entries(s.remoteVoice)) out.set(id, stream);
  return out;
}

function refreshTaps(): void {
  if (!context) return;
  const wanted = streamsNow();
  for (const [id, tap] of taps) {
    if (wanted.get(id) === tap.stream) continue;
    tap.source.disconnect();
    taps.delete(id);
  }
  for (const [id, stream] of wanted) {
    if (taps.has(id) || stream.getAudioTracks().length === 0) continue;
    try {
      const source = context.createMediaStreamSource(stream);
      const analyser = context.createAnalyser();
      analyser.fftSize = 512;
      source.connect(analyser);
      taps.set(id, { stream, source, analyser, samples: new Uint8Array(analyser.fftSize) });
    } catch {
      // A stream without audio yet is tapped on the next change.
    }
  }
}

function tick(): void {
  frame = requestAnimationFrame(tick);
  const levels: Record<string, number> = {};
  for (const [id, tap] of taps) {
    tap.analyser.getByteTimeDomainData(tap.samples);
    levels[id] = rms(tap.samples);
  }
  const speaking = loudest(levels);
  if (useVoiceStore.getState().speaking !== speaking) useVoiceStore.setState({ speaking });
}

function start(): void {
  stop();
  if (typeof AudioContext === 'undefined' || typeof requestAnimationFrame === 'undefined') return;
  try {
    context = new AudioContext();
  } catch {
    return;
  }
  refreshTaps();
  unsubscribe = useVoiceStore.subscribe((s, before) => {
    if (s.localStream !== before.localStream || s.remoteVoice !== before.remoteVoice) refreshTaps();
  });
  frame = requestAnimationFrame(tick);
}

function stop(): void {
  if (frame) cancelAnimationFrame(frame);
  frame = 0;
  unsubscribe?.();
  unsubscribe = null;
  for (const tap of taps.values()) tap.source.disconnect();
  taps.clear();
  void context?.close().catch(() => undefined);
  context = null;
}

onRoomEntered(start);
onRoomLeaving(stop);
