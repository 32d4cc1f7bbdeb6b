/** Reads the `exp` claim of an access token, to renew it before it runs out. */

export const EARLY_RENEWAL_MS = 60_000;

function base64UrlDecode(text: string): string {
  const base64 = text.replace(/-/g, '+').replace(/_/g, '/');
  const padded = base64 + '='.repeat((4 - (base64.length % 4)) % 4);
  const binary = atob(padded);
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return new TextDecoder().decode(bytes);
}

/** Expiry time in ms since the epoch, or null when the token has no readable numeric `exp`. */
export function tokenExpiryMs(token: string): number | null {
  const parts = token.split('.');
  if (parts.length !== 3) return null;
  try {
    const payload: unknown = JSON.parse(base64UrlDecode(parts[1]));
    const exp = (payload as { exp?: unknown } | null)?.exp;
    return typeof exp === 'number' && Number.isFinite(exp) ? exp * 1000 : null;
  } catch {
    return null;
  }
}

/** True when the token runs out within the early-renewal margin. */
export function expiresSoon(token: string, now: number = Date.now()): boolean {
  const expiry = tokenExpiryMs(token);
  return expiry !== null && expiry - now < EARLY_RENEWAL_MS;
}
