/**
 * The microphone and headphone switches of the user panel: they flip the stored switches that
 * calls and voice rooms start with.
 */
import { publicAsset } from '../../core/publicAsset';
import {
  groupVoiceTogglesRegistered,
  sidebarToggleVoiceDeafen,
  sidebarToggleVoiceMute,
  useAppStore,
} from '../../core/store';

type SwitchSound = 'mute' | 'unmute' | 'deafen' | 'undeafen';

function playSwitchSound(name: SwitchSound): void {
  if (typeof Audio === 'undefined') return;
  try {
    const played = new Audio(publicAsset(`sounds/voice-${name}.wav`)).play();
    if (played instanceof Promise) played.catch(() => undefined);
  } catch {
    // A missing sound changes nothing.
  }
}

/** The microphone state from before the headphones were switched off. */
let micBeforeDeafen: boolean | null = null;

export function toggleMicrophone(): void {
  const state = useAppStore.getState();
  // In a voice room the room owns its switches (and keeps these fields in step).
  if (groupVoiceTogglesRegistered()) {
    if (state.voiceSessionDeafened) sidebarToggleVoiceDeafen();
    else sidebarToggleVoiceMute();
    return;
  }
  if (state.audioOutputEnabled) {
    playSwitchSound(state.micEnabled ? 'mute' : 'unmute');
    state.setMicEnabled(!state.micEnabled);
    return;
  }
  playSwitchSound('undeafen');
  state.setAudioOutputEnabled(true);
  micBeforeDeafen = null;
  state.setMicEnabled(true);
}

export function toggleHeadphones(): void {
  if (groupVoiceTogglesRegistered()) {
    sidebarToggleVoiceDeafen();
    return;
  }
  const state = useAppStore.getState();
  if (state.audioOutputEnabled) {
    playSwitchSound('deafen');
    micBeforeDeafen = state.micEnabled;
    state.setMicEnabled(false);
    state.setAudioOutputEnabled(false);
    return;
  }
  playSwitchSound('undeafen');
  state.setAudioOutputEnabled(true);
  state.setMicEnabled(micBeforeDeafen ?? true);
  micBeforeDeafen = null;
}
