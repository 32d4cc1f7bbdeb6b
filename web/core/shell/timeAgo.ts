/** Relative time texts in Turkish ("5 dakika önce", "yaklaşık 2 saat sonra"). */

const MINUTES_IN_DAY = 1440;
const MINUTES_IN_MONTH = 43200;
const MINUTES_IN_TWO_MONTHS = 86400;

function toTime(value: Date | string | number): number {
  if (value instanceof Date) return value.getTime();
  if (typeof value === 'number') return value;
  return new Date(value).getTime();
}

/** Whole calendar months from the earlier to the later date (a partial month does not count). */
function calendarMonthsBetween(earlier: Date, later: Date): number {
  let months =
    (later.getFullYear() - earlier.getFullYear()) * 12 + (later.getMonth() - earlier.getMonth());
  const anchor = new Date(earlier.getTime());
  anchor.setMonth(anchor.getMonth() + months);
  if (anchor.getTime() > later.getTime()) months -= 1;
  return Math.max(0, months);
}

function distanceText(from: number, to: number): string {
  const earlier = Math.min(from, to);
  const later = Math.max(from, to);
  const m = Math.round((later - earlier) / 60000);
  if (m === 0) return 'bir dakikadan az';
  if (m === 1) return '1 dakika';
  if (m < 45) return `${m} dakika`;
  if (m < 90) return 'yaklaşık 1 saat';
  if (m < MINUTES_IN_DAY) return `yaklaşık ${Math.round(m / 60)} saat`;
  if (m < 2520) return '1 gün';
  if (m < MINUTES_IN_MONTH) return `${Math.round(m / MINUTES_IN_DAY)} gün`;
  if (m < MINUTES_IN_TWO_MONTHS) return `yaklaşık ${Math.round(m / MINUTES_IN_MONTH)} ay`;
  const months = calendarMonthsBetween(new Date(earlier), new Date(later));
  if (months < 12) return `${Math.round(m / MINUTES_IN_MONTH)} ay`;
  const years = Math.floor(months / 12);
  const rest = months % 12;
  if (rest < 3) return `yaklaşık ${years} yıl`;
  if (rest < 9) return `${years} yıldan fazla`;
  return `neredeyse ${years + 1} yıl`;
}

/**
 * The distance from `date` to now with " önce" (past) or " sonra" (future). An unreadable date
 * gives an empty text rather than "NaN".
 */
export function timeAgo(date: Date | string | number, now: number = Date.now()): string {
  const time = toTime(date);
  if (!Number.isFinite(time)) return '';
  const text = distanceText(time, now);
  return time > now ? `${text} sonra` : `${text} önce`;
}
