/**
 * The group voice registry: how the store and the sidebar reach the voice room the group page
 * runs, without importing it. The room registers its callbacks while joined and clears them when
 * it leaves.
 */
let leave: (() => void) | null = null;
let toggleMute: (() => void) | null = null;
let toggleDeafen: (() => void) | null = null;

export function registerGroupVoiceLeave(callback: (() => void) | null): void {
  leave = callback;
}

/** Leaves the joined voice room; nothing when the user is in none. */
export function leaveGroupVoiceIfAny(): void {
  const current = leave;
  if (!current) return;
  try {
    current();
  } catch (error) {
    console.error('[voice] leave failed', error);
  }
}

export function registerGroupVoiceToggles(
  mute: (() => void) | null,
  deafen: (() => void) | null,
): void {
  toggleMute = mute;
  toggleDeafen = deafen;
}

/** Whether a room has registered its switches (the sidebar then drives the room). */
export function groupVoiceTogglesRegistered(): boolean {
  return toggleMute !== null || toggleDeafen !== null;
}

export function sidebarToggleVoiceMute(): void {
  toggleMute?.();
}

export function sidebarToggleVoiceDeafen(): void {
  toggleDeafen?.();
}
