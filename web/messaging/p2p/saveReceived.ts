/**
 * Where a received file goes: up to 50 MB through the desktop host's save dialog
 * ("p2p:save-file", which takes the content as Base64), anything larger straight to the
 * webview's own download of the Blob, which the host writes to disk as it streams. Whenever the
 * host does not save it (no host, the dialog cancelled, a refusal), the webview downloads it.
 */
import { invokeHost } from '../../core/ipc';
import { readAsBase64 } from '../blobText';
import { downloadBlob } from '../saveThroughWebview';
import { bareFileName } from './checks';

/** The most the host is handed as one Base64 text. */
export const HOST_SAVE_MAX_BYTES = 52_428_800;

async function savedByHost(file: Blob, fileName: string, mimeType: string): Promise<boolean> {
  try {
    const base64 = await readAsBase64(file);
    const reply = await invokeHost('p2p:save-file', { fileName, base64, mimeType });
    return typeof reply === 'object' && reply !== null && (reply as { ok?: unknown }).ok === true;
  } catch (error) {
    console.warn('[P2P] the host did not save the file', error);
    return false;
  }
}

export async function saveReceivedFile(
  file: Blob,
  meta: { fileName: string; fileType: string },
): Promise<void> {
  const fileName = bareFileName(meta.fileName);
  if (file.size <= HOST_SAVE_MAX_BYTES && (await savedByHost(file, fileName, meta.fileType))) {
    return;
  }
  downloadBlob(file, fileName);
}
