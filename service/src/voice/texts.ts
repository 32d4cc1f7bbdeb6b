// What a refused voice request tells the user; screens show `message` as it is.
import type { VoiceJoinDenialCode } from '@velmora/contract';

export const VOICE_DENIAL_MESSAGES: Record<VoiceJoinDenialCode, string> = {
  SAME_ACCOUNT_ACTIVE: 'Bu hesap başka bir cihazdan bir ses odasına bağlı.',
  NO_ACCESS: 'Bu ses kanalına bağlanma iznin yok.',
  NOT_FOUND: 'Ses kanalı bulunamadı.',
  INVALID_REQUEST: 'Geçersiz istek.',
  RATE_LIMITED: 'Ses kanallarına çok sık girip çıktın; biraz bekleyip yeniden dene.',
};

export const VOICE_SYNC_REFUSED = 'Bu grubun ses kanallarını göremezsin.';
