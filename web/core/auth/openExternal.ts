/** Opens a URL outside the interface: the shell's opener, the host channel, then a new window. */
import { invokeHost } from '../ipc';

async function viaShellOpener(url: string): Promise<boolean> {
  const internals = window.__OSTRA_INTERNALS__;
  if (!internals || typeof internals.invoke !== 'function') return false;
  try {
    await internals.invoke('plugin:opener|open_url', { url });
    return true;
  } catch {
    return false;
  }
}

async function viaHostChannel(url: string): Promise<boolean> {
  try {
    const reply = await invokeHost<{ ok?: unknown }>('shell:open-external', url);
    return reply !== null && typeof reply === 'object' && reply.ok === true;
  } catch {
    return false;
  }
}

export async function openExternalUrl(url: string): Promise<void> {
  if (await viaShellOpener(url)) return;
  if (await viaHostChannel(url)) return;
  try {
    window.open(url, '_blank', 'noopener,noreferrer');
  } catch {
    // Nothing left to try.
  }
}
