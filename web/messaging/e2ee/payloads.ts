/**
 * One encrypted copy per recipient device: a fresh ephemeral ECDH P-256 key agrees a secret with
 * the device key, whose raw 32 bytes are the AES-256-GCM key. The copy carries the IV in front
 * of the ciphertext and the ephemeral public key as JWK text.
 */
import { ECDH_P256 } from './deviceIdentity';
import { base64ToBytes, bytesToBase64, concatBytes, utf8Decode, utf8Encode } from './encoding';

export const NO_COPY_FOR_DEVICE_TEXT = '🔒 [Bu cihaz için şifreli kopya yok]';
export const DECRYPTION_FAILED_TEXT = '🔒 [Şifre çözme hatası]';
/** Texts starting with this mark are failure texts, never content. */
export const LOCK_MARK = '🔒';

export const IV_BYTES = 12;
const AES_GCM_256: AesKeyGenParams = { name: 'AES-GCM', length: 256 };

export interface EncryptedPayload {
  deviceId: string;
  ciphertext: string;
  ephemeralPublicKey: string;
  senderDeviceId: string;
}

export interface UserDevice {
  deviceId: string;
  deviceName: string;
  publicKeyJwk: JsonWebKey;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The usable entries of a device list as the service sent it. */
export function normalizeDevices(value: unknown): UserDevice[] {
  if (!Array.isArray(value)) return [];
  const devices: UserDevice[] = [];
  for (const entry of value) {
    if (!isRecord(entry)) continue;
    const { deviceId, deviceName, publicKeyJwk } = entry;
    if (typeof deviceId !== 'string' || !deviceId || !isRecord(publicKeyJwk)) continue;
    devices.push({
      deviceId,
      deviceName: typeof deviceName === 'string' ? deviceName : '',
      publicKeyJwk: publicKeyJwk as JsonWebKey,
    });
  }
  return devices;
}

/** The well-formed copies of a message's `encryptedPayloads`; anything else is skipped. */
export function normalizePayloads(value: unknown): EncryptedPayload[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (entry): entry is EncryptedPayload =>
      isRecord(entry) &&
      typeof entry.deviceId === 'string' &&
      typeof entry.ciphertext === 'string' &&
      typeof entry.ephemeralPublicKey === 'string',
  );
}

/** First occurrence of each device id wins, in the order given. */
export function uniqueDevices(...lists: UserDevice[][]): UserDevice[] {
  const seen = new Set<string>();
  const joined: UserDevice[] = [];
  for (const device of lists.flat()) {
    if (seen.has(device.deviceId)) continue;
    seen.add(device.deviceId);
    joined.push(device);
  }
  return joined;
}

function agreeMessageKey(
  subtle: SubtleCrypto,
  privateKey: CryptoKey,
  publicKey: CryptoKey,
  usage: KeyUsage,
): Promise<CryptoKey> {
  return subtle.deriveKey({ name: 'ECDH', public: publicKey }, privateKey, AES_GCM_256, false, [
    usage,
  ]);
}

function importEcdhPublicKey(subtle: SubtleCrypto, jwk: JsonWebKey): Promise<CryptoKey> {
  return subtle.importKey('jwk', jwk, ECDH_P256, false, []);
}

export async function encryptForDevice(
  subtle: SubtleCrypto,
  text: string,
  device: UserDevice,
  senderDeviceId: string,
): Promise<EncryptedPayload> {
  const ephemeral = await subtle.generateKey(ECDH_P256, true, ['deriveKey']);
  const devicePublic = await importEcdhPublicKey(subtle, device.publicKeyJwk);
  const key = await agreeMessageKey(subtle, ephemeral.privateKey, devicePublic, 'encrypt');
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const sealed = await subtle.encrypt({ name: 'AES-GCM', iv }, key, utf8Encode(text));
  const ephemeralJwk = await subtle.exportKey('jwk', ephemeral.publicKey);
  return {
    deviceId: device.deviceId,
    ciphertext: bytesToBase64(concatBytes(iv, new Uint8Array(sealed))),
    ephemeralPublicKey: JSON.stringify(ephemeralJwk),
    senderDeviceId,
  };
}

/**
 * The text of the copy meant for `ownDeviceId`; the fixed failure texts when there is none or
 * it cannot be opened. Never throws.
 */
export async function decryptOwnCopy(
  subtle: SubtleCrypto,
  payloads: unknown,
  ownDeviceId: string,
  privateKey: CryptoKey,
): Promise<string> {
  const entries: unknown[] = Array.isArray(payloads) ? payloads : [];
  const copy = entries.find((entry) => isRecord(entry) && entry.deviceId === ownDeviceId);
  if (!isRecord(copy)) return NO_COPY_FOR_DEVICE_TEXT;
  // A copy addressed to us but malformed is damaged, not missing.
  if (typeof copy.ciphertext !== 'string' || typeof copy.ephemeralPublicKey !== 'string') {
    return DECRYPTION_FAILED_TEXT;
  }
  try {
    const ephemeralJwk: unknown = JSON.parse(copy.ephemeralPublicKey);
    if (!isRecord(ephemeralJwk)) return DECRYPTION_FAILED_TEXT;
    const ephemeral = await importEcdhPublicKey(subtle, ephemeralJwk as JsonWebKey);
    const key = await agreeMessageKey(subtle, privateKey, ephemeral, 'decrypt');
    const sealed = base64ToBytes(copy.ciphertext);
    const opened = await subtle.decrypt(
      { name: 'AES-GCM', iv: sealed.subarray(0, IV_BYTES) },
      key,
      sealed.subarray(IV_BYTES),
    );
    return utf8Decode(opened);
  } catch {
    return DECRYPTION_FAILED_TEXT;
  }
}
