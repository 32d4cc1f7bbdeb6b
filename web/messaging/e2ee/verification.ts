/**
 * Verification marks. The mark itself stays the plain "true" under "e2ee_verified_" + peer id;
 * next to it we keep the safety codes of every peer device the user compared, because messages
 * go to all of them. A mark whose devices no longer match is void: a new device or a changed
 * key must be compared again before the conversation shows as verified.
 */
import type { StorageLike } from './deviceIdentity';

export const VERIFIED_MARK_PREFIX = 'e2ee_verified_';
export const VERIFIED_KEYS_PREFIX = 'velmora:e2eeVerifiedKeys:v1:';

export type VerificationStatus = 'verified' | 'unverified' | 'keys-changed';

export function verifiedMarkKey(peerId: string): string {
  return VERIFIED_MARK_PREFIX + peerId;
}

export function verifiedKeysKey(peerId: string): string {
  return VERIFIED_KEYS_PREFIX + peerId;
}

function defaultStorage(): StorageLike | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function readBoundCodes(storage: StorageLike, peerId: string): string[] | null {
  const raw = storage.getItem(verifiedKeysKey(peerId));
  if (raw === null) return null;
  try {
    const value: unknown = JSON.parse(raw);
    const codes = (value as { codes?: unknown } | null)?.codes;
    if (!Array.isArray(codes) || !codes.every((code) => typeof code === 'string')) return null;
    return codes as string[];
  } catch {
    return null;
  }
}

/** Whether the plain mark is set, whatever keys it was made for. */
export function hasVerifiedMark(peerId: string, storage = defaultStorage()): boolean {
  if (!storage || !peerId) return false;
  try {
    return storage.getItem(verifiedMarkKey(peerId)) === 'true';
  } catch {
    return false;
  }
}

/**
 * The peer's verification against its current device codes. "keys-changed" when a mark exists
 * but some current device code was not among those compared (a new device or a new key), or
 * when the mark predates the binding and so cannot vouch for any key.
 */
export function peerVerificationStatus(
  peerId: string,
  currentCodes: readonly string[],
  storage = defaultStorage(),
): VerificationStatus {
  if (!storage || !hasVerifiedMark(peerId, storage)) return 'unverified';
  let bound: string[] | null;
  try {
    bound = readBoundCodes(storage, peerId);
  } catch {
    bound = null;
  }
  if (bound === null || bound.length === 0) return 'keys-changed';
  const compared = new Set(bound);
  return currentCodes.every((code) => compared.has(code)) ? 'verified' : 'keys-changed';
}

export function isPeerVerified(
  peerId: string,
  currentCodes: readonly string[],
  storage = defaultStorage(),
): boolean {
  return peerVerificationStatus(peerId, currentCodes, storage) === 'verified';
}

/**
 * Sets the mark bound to the codes the user has just compared, or removes both. Marking needs
 * at least one code: a mark that vouches for no key would be meaningless.
 */
export function setPeerVerified(
  peerId: string,
  verified: boolean,
  currentCodes: readonly string[] = [],
  storage = defaultStorage(),
): void {
  if (!storage || !peerId) return;
  if (!verified) {
    storage.removeItem(verifiedMarkKey(peerId));
    storage.removeItem(verifiedKeysKey(peerId));
    return;
  }
  if (currentCodes.length === 0) throw new Error('no safety code to verify');
  storage.setItem(verifiedKeysKey(peerId), JSON.stringify({ codes: [...new Set(currentCodes)] }));
  storage.setItem(verifiedMarkKey(peerId), 'true');
}
