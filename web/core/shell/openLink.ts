/**
 * Opens a web address outside the app: the shell's opener first, then the host's
 * "shell:open-external", then a new browser window.
 */
import { getDesktopIpc } from '../ipc';

const OPENABLE_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

/** Only these schemes are handed on: anything else (javascript:, file:) could run or read code. */
export function isOpenableUrl(url: string): boolean {
  try {
    return OPENABLE_SCHEMES.includes(new URL(url).protocol);
  } catch {
    return false;
  }
}

function replyOk(reply: unknown): boolean {
  return typeof reply === 'object' && reply !== null && (reply as { ok?: unknown }).ok === true;
}

/**
 * Resolves true once the address was handed on; false for an address it refuses, and inside
 * the desktop host when both of the host's ways failed (a new window there would only reach
 * the same opener again).
 */
export async function openLink(url: string): Promise<boolean> {
  if (typeof url !== 'string' || !isOpenableUrl(url)) return false;

  const internals = typeof window === 'undefined' ? undefined : window.__OSTRA_INTERNALS__;
  const inHost = Boolean(internals && typeof internals.invoke === 'function');
  if (internals && inHost) {
    try {
      await internals.invoke('plugin:opener|open_url', { url });
      return true;
    } catch {
      // Fall back to the host's own channel.
    }
  }

  const ipc = getDesktopIpc();
  if (ipc) {
    try {
      if (replyOk(await ipc.invoke('shell:open-external', url))) return true;
    } catch {
      // Fall back to a browser window.
    }
  }

  if (inHost) return false;
  try {
    window.open(url, '_blank', 'noopener,noreferrer');
  } catch {
    // Nothing more to try.
  }
  return true;
}
