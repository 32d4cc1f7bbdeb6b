/**
 * The compact age texts of posts and stories ("Şimdi", "5dk", "3sa", "2g", "14 Ara"). Each place
 * stops at its own largest unit and writes older moments its own way. A moment in the future
 * (a clock running ahead of the service's) counts as now; an unreadable one gives ''.
 */

const MONTHS = ['Oca', 'Şub', 'Mar', 'Nis', 'May', 'Haz', 'Tem', 'Ağu', 'Eyl', 'Eki', 'Kas', 'Ara'];

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const WEEK = 7 * DAY;

/**
 * - `card`: a post card; days up to a week, then "14 Ara".
 * - `viewer`: the post viewer; days up to a week, then "14.12.2024".
 * - `story`: a playing story; hours without limit (a story lives a day).
 * - `tile`: an own story's tile; hours up to a day, then "14 Ara".
 */
export type TimeForm = 'card' | 'viewer' | 'story' | 'tile';

function timeOf(value: string | number | Date): number {
  if (value instanceof Date) return value.getTime();
  if (typeof value === 'number') return value;
  return value ? new Date(value).getTime() : NaN;
}

const two = (n: number) => String(n).padStart(2, '0');

export function shortDate(date: Date): string {
  return `${date.getDate()} ${MONTHS[date.getMonth()]}`;
}

function numericDate(date: Date): string {
  return `${two(date.getDate())}.${two(date.getMonth() + 1)}.${date.getFullYear()}`;
}

export function compactTime(
  value: string | number | Date,
  form: TimeForm,
  now: number = Date.now(),
): string {
  const time = timeOf(value);
  if (!Number.isFinite(time)) return '';
  const age = Math.max(0, now - time);
  if (age < MINUTE) return 'Şimdi';
  if (age < HOUR) return `${Math.floor(age / MINUTE)}dk`;
  if (form === 'story' || age < DAY) return `${Math.floor(age / HOUR)}sa`;
  if (form === 'tile') return shortDate(new Date(time));
  if (age < WEEK) return `${Math.floor(age / DAY)}g`;
  return form === 'viewer' ? numericDate(new Date(time)) : shortDate(new Date(time));
}

/** When an own story stops being shown: "15 Ara 14:30" (a future moment, so no age text). */
export function endTimeText(value: string): string {
  const time = timeOf(value);
  if (!Number.isFinite(time)) return '';
  const date = new Date(time);
  return `${shortDate(date)} ${two(date.getHours())}:${two(date.getMinutes())}`;
}
