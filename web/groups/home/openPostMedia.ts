/**
 * Opens a post's medium in a new window. Stored media answer only with the token, so a plain
 * address would show the service's refusal: the file is fetched with the token and the window
 * shows its bytes from a local address instead.
 */
import { fetchAnyMediaAsBlobWithAuth, isVideoSource } from '../../core/api';
import { getDesktopIpc } from '../../core/ipc';
import { openLink } from '../../core/shell';

/** How long the local address lives: long enough for the window to load it. */
const REVOKE_AFTER_MS = 60_000;

/**
 * Only these render in a window of their own. Anything else (HTML, SVG, scripts) would run with
 * this page's origin from a local address, so it is handed over as opaque bytes instead.
 */
const SHOWN_TYPE = /^(image\/(png|jpeg|gif|webp|avif|bmp)|video\/(mp4|webm|ogg|quicktime))$/i;

export function shownType(blobType: string, src: string): string {
  const type = blobType.split(';')[0]!.trim().toLowerCase();
  if (SHOWN_TYPE.test(type)) return type;
  return isVideoSource(src) ? 'video/mp4' : 'application/octet-stream';
}

/** The desktop host hands new windows to the system's browser, which has neither token nor bytes. */
function inDesktopHost(): boolean {
  return Boolean(window.__OSTRA_INTERNALS__) || getDesktopIpc() !== undefined;
}

/**
 * "window" when a new window shows the medium, "preview" when the caller should show it in the
 * app (inside the desktop host, or when the window was refused), "failed" when the file could
 * not be fetched.
 */
export async function openPostMedia(src: string): Promise<'window' | 'preview' | 'failed'> {
  const value = src.trim();
  if (/^https?:\/\//i.test(value)) return (await openLink(value)) ? 'window' : 'preview';
  if (inDesktopHost()) return 'preview';
  // Opened at once, while the click still counts, so no popup blocker stops it after the fetch.
  const win = window.open('', '_blank');
  if (!win) return 'preview';
  try {
    const blob = await fetchAnyMediaAsBlobWithAuth(value);
    const url = URL.createObjectURL(new Blob([blob], { type: shownType(blob.type, value) }));
    win.opener = null;
    win.location.replace(url);
    window.setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
    return 'window';
  } catch (error) {
    console.error('[Group post media]', error);
    win.close();
    return 'failed';
  }
}
