/**
 * The ring tones, and the built-in clip that stands in for a sound file that cannot be loaded
 * (and is the popover's speaker test). Refused playback (no gesture yet, no device) is ignored.
 */
import { publicAsset } from '../core/publicAsset';

/** A minimal WAV clip: 8 kHz, 8-bit mono, a few dozen samples of a square wave. */
function squareWaveClip(): string {
  const samples = 64;
  const bytes = new Uint8Array(44 + samples);
  const view = new DataView(bytes.buffer);
  const ascii = (offset: number, text: string) => {
    for (let i = 0; i < text.length; i++) bytes[offset + i] = text.charCodeAt(i);
  };
  ascii(0, 'RIFF');
  view.setUint32(4, 36 + samples, true);
  ascii(8, 'WAVEfmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, 8000, true);
  view.setUint32(28, 8000, true);
  view.setUint16(32, 1, true);
  view.setUint16(34, 8, true);
  ascii(36, 'data');
  view.setUint32(40, samples, true);
  // 500 Hz: eight samples high, eight low.
  for (let i = 0; i < samples; i++) bytes[44 + i] = Math.floor(i / 8) % 2 === 0 ? 200 : 56;
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return `data:audio/wav;base64,${btoa(binary)}`;
}

export const BUILT_IN_CLIP = squareWaveClip();

export function quietly(run: () => unknown): void {
  try {
    const result = run();
    if (result instanceof Promise) result.catch(() => undefined);
  } catch {
    // A sound that cannot play changes nothing else.
  }
}

type ToneKind = 'incoming' | 'outgoing';

const TONES: Record<ToneKind, { file: string; volume: number }> = {
  incoming: { file: 'sounds/ring.mp3', volume: 0.9 },
  outgoing: { file: 'sounds/outgoing-ring.mp3', volume: 0.85 },
};

interface Tone {
  audio: HTMLAudioElement;
  /** Started and not stopped since: a replacement after a load error plays at once. */
  playing: boolean;
}

const tones: Partial<Record<ToneKind, Tone>> = {};

function looped(src: string, volume: number): HTMLAudioElement {
  const audio = new Audio(src);
  audio.loop = true;
  audio.volume = volume;
  audio.preload = 'auto';
  return audio;
}

function toneOf(kind: ToneKind): Tone | null {
  const known = tones[kind];
  if (known) return known;
  if (typeof Audio === 'undefined') return null;
  const { file, volume } = TONES[kind];
  const tone: Tone = { audio: looped(publicAsset(file), volume), playing: false };
  tone.audio.addEventListener(
    'error',
    () => {
      tone.audio = looped(BUILT_IN_CLIP, volume);
      if (tone.playing) quietly(() => tone.audio.play());
    },
    { once: true },
  );
  quietly(() => tone.audio.load());
  tones[kind] = tone;
  return tone;
}

function start(kind: ToneKind): void {
  const tone = toneOf(kind);
  if (!tone) return;
  tone.playing = true;
  quietly(() => {
    tone.audio.currentTime = 0;
  });
  quietly(() => tone.audio.play());
}

function stop(kind: ToneKind): void {
  const tone = tones[kind];
  if (!tone) return;
  tone.playing = false;
  quietly(() => tone.audio.pause());
  quietly(() => {
    tone.audio.currentTime = 0;
  });
}

export const startIncomingCallRingtone = () => start('incoming');
export const stopIncomingCallRingtone = () => stop('incoming');
export const startOutgoingCallRingtone = () => start('outgoing');
export const stopOutgoingCallRingtone = () => stop('outgoing');

/** Whether a tone is playing now (tests read it). */
export function tonePlaying(kind: ToneKind): boolean {
  return tones[kind]?.playing ?? false;
}

/** Both tones are created and preloaded when the signed-in layout appears. */
export function preloadRingtones(): void {
  toneOf('incoming');
  toneOf('outgoing');
}
