/** The composer's fixed texts, timer choices and limits. */
import { MAX_MESSAGE_FILE_BYTES } from '@velmora/contract';

export const FILE_ACCEPT = 'image/*,video/*,audio/*,.pdf,.doc,.docx,.xls,.xlsx,.zip';
export const DEFAULT_PLACEHOLDER = 'Mesaj yaz...';
export const RECORDING_TEXT = 'Kayıt yapılıyor...';

export const TIMER_DURATIONS: readonly { label: string; seconds: number }[] = [
  { label: '5 sn', seconds: 5 },
  { label: '10 sn', seconds: 10 },
  { label: '30 sn', seconds: 30 },
  { label: '1 dk', seconds: 60 },
  { label: '5 dk', seconds: 300 },
  { label: '1 sa', seconds: 3600 },
];

/** The chip of a chosen expiry: its label, or the seconds followed by "s". */
export function expiryLabel(seconds: number): string {
  return TIMER_DURATIONS.find((d) => d.seconds === seconds)?.label ?? `${seconds}s`;
}

export const TOO_LARGE_TITLE = 'Dosya çok büyük';
export const TOO_LARGE_TEXT =
  'Normal gönderim için toplam limit 50MB. Bu dosyayı serversız göndermek için P2P gönder seçeneğini kullan.';
export const PLAIN_SEND_TITLE = 'Şifrelenmeden gönderilsin mi?';
export const PLAIN_QUESTION =
  'Bu dosya serverda uçtan uca şifreli saklanamayabilir. Serversız göndermek için P2P kullanabilirsin. Normal gönderilsin mi?';

/** Whether one file, or all of them together, is over what the service takes. */
export function selectionTooLarge(files: readonly { size: number }[]): boolean {
  let total = 0;
  for (const file of files) {
    if (file.size > MAX_MESSAGE_FILE_BYTES) return true;
    total += file.size;
  }
  return total > MAX_MESSAGE_FILE_BYTES;
}

/** "1:05": minutes and two-digit seconds of a recording. */
export function recordingClock(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

/** Heights in pixels of the 30 bars of a voice clip's preview. */
export const VOICE_BAR_HEIGHTS: readonly number[] = Array.from(
  { length: 30 },
  (_, i) => 20 + 10 * Math.sin(0.8 * i),
);
