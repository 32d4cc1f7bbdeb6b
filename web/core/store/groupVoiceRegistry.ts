/**
 * The group voice room registers its leave and toggle callbacks here while joined, so the store,
 * the sidebar and the call layer can reach the one live room without importing it.
 */

type Callback = (() => void) | null;

let leaveCallback: Callback = null;
let muteCallback: Callback = null;
let deafenCallback: Callback = null;

export function registerGroupVoiceLeave(callback: Callback): void {
  leaveCallback = callback;
}

export function registerGroupVoiceToggles(onMute: Callback, onDeafen: Callback): void {
  muteCallback = onMute;
  deafenCallback = onDeafen;
}

function runQuietly(callback: Callback, label: string): void {
  if (!callback) return;
  try {
    callback();
  } catch (error) {
    console.error(`[voice] ${label} failed`, error);
  }
}

export function leaveGroupVoiceIfAny(): void {
  runQuietly(leaveCallback, 'leave');
}

export function sidebarToggleVoiceMute(): void {
  runQuietly(muteCallback, 'mute toggle');
}

export function sidebarToggleVoiceDeafen(): void {
  runQuietly(deafenCallback, 'deafen toggle');
}
