/**
 * The notification sound. Playback needs a user gesture first in the webview, hence
 * primeAudioOnFirstGesture; a failed or missing sound is never an error for the caller.
 */
import { publicAsset } from '../publicAsset';

const FILE_TRANSFER_VOLUME = 0.8;
const FILE_TRANSFER_REPEAT_MS = 350;

/** A data URL of an 8 kHz, 8-bit mono PCM WAV holding `samples` (128 is silence). */
export function pcm8WavDataUrl(samples: Uint8Array): string {
  const bytes = new Uint8Array(44 + samples.length);
  const view = new DataView(bytes.buffer);
  const ascii = (offset: number, text: string) => {
    for (let i = 0; i < text.length; i++) bytes[offset + i] = text.charCodeAt(i);
  };
  ascii(0, 'RIFF');
  view.setUint32(4, 36 + samples.length, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, 8000, true);
  view.setUint32(28, 8000, true);
  view.setUint16(32, 1, true);
  view.setUint16(34, 8, true);
  ascii(36, 'data');
  view.setUint32(40, samples.length, true);
  bytes.set(samples, 44);
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return `data:audio/wav;base64,${btoa(binary)}`;
}

/** A tiny blip used when the sound file cannot be loaded. */
function fallbackWavDataUrl(): string {
  const samples = new Uint8Array(48);
  for (let i = 0; i < samples.length; i++) {
    samples[i] = 128 + Math.round(60 * Math.sin((2 * Math.PI * i) / 8));
  }
  return pcm8WavDataUrl(samples);
}

export const FALLBACK_SOUND_URL = fallbackWavDataUrl();

export function notificationSoundUrl(): string {
  return publicAsset('sounds/notification.mp3');
}

let notificationAudio: HTMLAudioElement | null = null;
let soundUrl: string | null = null;

function currentSoundUrl(): string {
  return soundUrl ?? notificationSoundUrl();
}

function quietly(run: () => unknown): void {
  try {
    const result = run();
    if (result instanceof Promise) result.catch(() => undefined);
  } catch {
    // Sound is a nicety: a refused or missing one changes nothing else.
  }
}

/** The preloaded notification sound element, created once per page. */
export function getNotificationAudio(): HTMLAudioElement | null {
  if (notificationAudio) return notificationAudio;
  if (typeof Audio === 'undefined') return null;
  try {
    const audio = new Audio(currentSoundUrl());
    audio.preload = 'auto';
    audio.addEventListener('error', () => {
      if (soundUrl === FALLBACK_SOUND_URL) return;
      soundUrl = FALLBACK_SOUND_URL;
      audio.src = FALLBACK_SOUND_URL;
    });
    quietly(() => audio.load());
    notificationAudio = audio;
  } catch {
    return null;
  }
  return notificationAudio;
}

/** Plays the notification sound from the start. */
export function playNotificationSound(): void {
  const audio = getNotificationAudio();
  if (!audio) return;
  quietly(() => {
    audio.currentTime = 0;
  });
  quietly(() => audio.play());
}

function playOnce(volume: number): void {
  if (typeof Audio === 'undefined') return;
  quietly(() => {
    const audio = new Audio(currentSoundUrl());
    audio.volume = volume;
    return audio.play();
  });
}

/** Two short chimes for a finished file transfer. */
export function playFileTransferSound(): void {
  playOnce(FILE_TRANSFER_VOLUME);
  setTimeout(() => playOnce(FILE_TRANSFER_VOLUME), FILE_TRANSFER_REPEAT_MS);
}

const GESTURE_EVENTS = ['pointerdown', 'keydown', 'touchstart'] as const;
let primed = false;

/** Unlocks later playback: the first gesture of the page plays the sound muted and rewinds it. */
export function primeAudioOnFirstGesture(): void {
  if (primed || typeof window === 'undefined') return;
  primed = true;
  getNotificationAudio();
  const onGesture = () => {
    for (const name of GESTURE_EVENTS) window.removeEventListener(name, onGesture, true);
    const audio = getNotificationAudio();
    if (!audio) return;
    audio.muted = true;
    const rewind = () => {
      quietly(() => audio.pause());
      quietly(() => {
        audio.currentTime = 0;
      });
      audio.muted = false;
    };
    try {
      const started = audio.play();
      if (started instanceof Promise) started.then(rewind, rewind);
      else rewind();
    } catch {
      rewind();
    }
  };
  for (const name of GESTURE_EVENTS) window.addEventListener(name, onGesture, true);
}
