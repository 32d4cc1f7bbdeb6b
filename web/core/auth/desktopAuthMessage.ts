/**
 * The service's browser sign-in page posts the session back to the window that opened it as
 * {type: "velmora-desktop-auth", payload}. Only our own service's origin is believed.
 */
import { useAppStore } from '../store';
import { signInResultOf, type SignInResult } from './signInApi';

export const DESKTOP_AUTH_MESSAGE = 'velmora-desktop-auth';

function originOf(url: string): string | null {
  try {
    return new URL(url).origin;
  } catch {
    return null;
  }
}

/** The session a window message carries, or null when it must be ignored. */
export function desktopAuthFromMessage(
  event: Pick<MessageEvent, 'origin' | 'data'>,
  apiBaseUrl: string,
): SignInResult | null {
  const expected = originOf(apiBaseUrl);
  if (!expected || event.origin !== expected) return null;
  const data: unknown = event.data;
  if (typeof data !== 'object' || data === null) return null;
  const { type, payload } = data as Record<string, unknown>;
  if (type !== DESKTOP_AUTH_MESSAGE) return null;
  return signInResultOf(payload);
}

let installed = false;

/** Listens for the sign-in message for the rest of the page's life; safe to call repeatedly. */
export function installDesktopAuthMessageListener(): void {
  if (installed || typeof window === 'undefined') return;
  installed = true;
  window.addEventListener('message', (event) => {
    const session = desktopAuthFromMessage(event, useAppStore.getState().apiBaseUrl);
    if (session) useAppStore.getState().login(session.user, session.token, session.refreshToken);
  });
}
