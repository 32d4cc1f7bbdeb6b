/** End-to-end encryption of direct messages: device keys, per-device copies, files, safety codes. */
export {
  DmCrypto,
  DEVICE_NAME,
  DEVICE_CACHE_MS,
  INIT_FAILED_LOG,
  type DeviceHttp,
  type DmCryptoDeps,
  type EncryptResult,
  type EncryptedFileResult,
  type OutgoingFile,
} from './dmCrypto';
export { browserDmCryptoDeps } from './browserDeps';
export { registerThisDevice } from './installation';
export { useDMCrypto, type DmCryptoHandle } from './useDMCrypto';
export {
  NO_COPY_FOR_DEVICE_TEXT,
  DECRYPTION_FAILED_TEXT,
  LOCK_MARK,
  normalizeDevices,
  normalizePayloads,
  type EncryptedPayload,
  type UserDevice,
} from './payloads';
export {
  FILE_FETCH_FAILED,
  messageTypeForMime,
  resolveEncryptedFileAddress,
  type FileDescriptor,
  type FileMessageType,
} from './files';
export { bytesToBase64, base64ToBytes } from './encoding';
export { safetyCode, formatSafetyCode, SAFETY_CODE_PATTERN } from './safetyCode';
export {
  isPeerVerified,
  setPeerVerified,
  hasVerifiedMark,
  peerVerificationStatus,
  verifiedMarkKey,
  verifiedKeysKey,
  type VerificationStatus,
} from './verification';
export {
  DEVICE_ID_STORAGE_KEY,
  MemoryStorage,
  getOrCreateDeviceId,
  loadOrCreateDeviceKeyPair,
  type StorageLike,
} from './deviceIdentity';
export {
  IndexedDbKeyStore,
  MemoryKeyStore,
  KEY_DATABASE_NAME,
  KEY_OBJECT_STORE,
  type KeyStore,
  type DeviceKeyRecord,
} from './keyStore';
export {
  usePeerVerification,
  e2eeBadgeLevel,
  type E2eeBadgeLevel,
  type PeerVerification,
  type SafetyCodeSource,
} from './usePeerVerification';
export { E2eeBadge, type E2eeBadgeProps } from './E2eeBadge';
export {
  SafetyVerificationDialog,
  KEYS_CHANGED_TEXT,
  type SafetyVerificationDialogProps,
} from './SafetyVerificationDialog';
export { ConversationE2ee, type ConversationE2eeProps } from './ConversationE2ee';
