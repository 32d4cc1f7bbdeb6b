/**
 * Keeps the access token out of local storage in plain form: the persisted record holds the text
 * the host's protected storage made of it. Without the desktop host there is nothing to protect
 * it with, so the record holds null and a restart signs the user out.
 */
import { invokeHost } from '../ipc';

let protectedText: string | null = null;
/** The token that protectedText belongs to, so a restored token is not protected again. */
let protectedFor: string | null = null;
let latestRequest = 0;

export function persistedTokenText(): string | null {
  return protectedText;
}

function asNonEmptyText(value: unknown): string | null {
  return typeof value === 'string' && value.length > 0 ? value : null;
}

/**
 * Called whenever the token changes. Resolves to true when the protected text changed and the
 * record should be written again.
 */
export async function protectToken(token: string | null): Promise<boolean> {
  const request = ++latestRequest;
  if (token === null) {
    const changed = protectedText !== null;
    protectedText = null;
    protectedFor = null;
    return changed;
  }
  if (token === protectedFor) return false;
  let result: string | null = null;
  try {
    result = asNonEmptyText(await invokeHost('safe-storage:encrypt', token));
  } catch (error) {
    console.error('[store] token protection failed', error);
  }
  // A newer token (or sign-out) overtook this request: its outcome decides.
  if (request !== latestRequest) return false;
  // Never keep an older token's protected form for a newer token.
  protectedText = result;
  protectedFor = result === null ? null : token;
  return true;
}

/** Turns the persisted protected text back into the token; null when that is impossible. */
export async function restoreToken(stored: string | null): Promise<string | null> {
  protectedText = stored;
  protectedFor = null;
  if (stored === null) return null;
  const request = latestRequest;
  let token: string | null = null;
  try {
    token = asNonEmptyText(await invokeHost('safe-storage:decrypt', stored));
  } catch (error) {
    console.error('[store] token restore failed', error);
  }
  if (request === latestRequest && protectedText === stored) {
    protectedFor = token;
    if (token === null) protectedText = null;
  }
  return token;
}

/** Test hook: forget everything about the protected token. */
export function resetTokenVault(): void {
  protectedText = null;
  protectedFor = null;
  latestRequest = 0;
}
