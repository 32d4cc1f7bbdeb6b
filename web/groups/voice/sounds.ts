/** The voice room's sounds: one shared audio object per file, rewound and played. */
import { publicAsset } from '../../core/publicAsset';

export type VoiceSound = 'join' | 'leave' | 'mute' | 'unmute' | 'deafen' | 'undeafen' | 'move';

const players = new Map<string, HTMLAudioElement>();

export function playVoiceSound(kind: VoiceSound | string): void {
  if (typeof Audio === 'undefined') return;
  const known = ['join', 'leave', 'mute', 'unmute', 'deafen', 'undeafen'].includes(kind);
  const file = known ? `sounds/voice-${kind}.wav` : 'sounds/voice-move.wav';
  try {
    let audio = players.get(file);
    if (!audio) {
      audio = new Audio(publicAsset(file));
      audio.volume = known ? 0.5 : 0.4;
      players.set(file, audio);
    }
    audio.currentTime = 0;
    const played = audio.play();
    if (played instanceof Promise) played.catch(() => undefined);
  } catch {
    // A sound that cannot play changes nothing.
  }
}
