/** Bridge ids and the service pages that complete a sign-in for them. */
import { trimTrailingSlash } from '../api';

function randomHexDigit(random: () => number): number {
  return Math.floor(random() * 16) & 0xf;
}

/** A version 4 UUID: the platform's generator where it exists, else random digits. */
export function makeBridgeId(
  randomUUID: (() => string) | undefined = globalThis.crypto?.randomUUID?.bind(globalThis.crypto),
  random: () => number = Math.random,
): string {
  if (randomUUID) {
    try {
      return randomUUID();
    } catch {
      // Insecure contexts lack it; fall through to the pattern.
    }
  }
  return 'xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx'.replace(/[xy]/g, (c) => {
    const digit = randomHexDigit(random);
    return (c === 'x' ? digit : (digit & 0x3) | 0x8).toString(16);
  });
}

/** The sign-in page opened in the system browser. */
export function browserSignInUrl(baseUrl: string, bridgeId: string, openerOrigin: string): string {
  return (
    `${trimTrailingSlash(baseUrl)}/auth/desktop-bridge?desktopBridge=1` +
    `&bridgeId=${encodeURIComponent(bridgeId)}&openerOrigin=${encodeURIComponent(openerOrigin)}`
  );
}

/** The page the QR code leads the mobile app to. */
export function qrSignInUrl(baseUrl: string, bridgeId: string): string {
  return `${trimTrailingSlash(baseUrl)}/auth?desktopBridge=1&bridgeId=${encodeURIComponent(bridgeId)}`;
}
