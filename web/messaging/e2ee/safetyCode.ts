/**
 * A key's safety code: SHA-256 of the JWK's JSON text, as 16 groups of four lower-case hex
 * digits. Both sides hash the same text only while the member order is kept, so the object is
 * hashed exactly as exported or as the service returned it.
 */
import { toHex, utf8Encode } from './encoding';

export const SAFETY_CODE_PATTERN = /^[0-9a-f]{4}( [0-9a-f]{4}){15}$/;

export function formatSafetyCode(hex: string): string {
  return (hex.match(/.{1,4}/g) ?? []).join(' ');
}

export async function safetyCode(subtle: SubtleCrypto, jwk: JsonWebKey): Promise<string> {
  const digest = await subtle.digest('SHA-256', utf8Encode(JSON.stringify(jwk)));
  return formatSafetyCode(toHex(digest));
}
