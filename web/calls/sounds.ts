/**
 * The ring tones, and the built-in clip that stands in for a sound file that cannot be loaded
 * (and is the popover's speaker test). Refused playback (no gesture yet, no device) is ignored.
 */
import { publicAsset } from '../core/publicAsset';
import { pcm8WavDataUrl } from '../core/shell';

/** A minimal WAV clip: 8 kHz, 8-bit mono, a few dozen samples of a 500 Hz square wave. */
function squareWaveClip(): string {
  const samples = new Uint8Array(64);
  for (let i = 0; i < samples.length; i++) samples[i] = Math.floor(i / 8) % 2 === 0 ? 200 : 56;
  return pcm8WavDataUrl(samples);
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
