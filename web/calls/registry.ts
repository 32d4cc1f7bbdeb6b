/**
 * The call registry: how other features (group voice rooms) find and end the open call. One
 * optional leave callback per page, registered while a call screen is open.
 */
let leave: (() => void) | null = null;

export function registerCallLeave(callback: (() => void) | null): void {
  leave = callback;
}

export function isCallActive(): boolean {
  return leave !== null;
}

/** Ends the open call, telling the other party; nothing without one. */
export function leaveCallIfAny(): void {
  leave?.();
}
