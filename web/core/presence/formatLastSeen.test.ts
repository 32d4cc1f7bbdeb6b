import { describe, expect, it } from 'vitest';
import { formatLastSeen } from './formatLastSeen';

const NOW = Date.UTC(2024, 5, 15, 12, 0, 0);
const MIN = 60_000;
const ago = (minutes: number) => new Date(NOW - minutes * MIN).toISOString();

describe('formatLastSeen', () => {
  it.each<[string, string | null | undefined, boolean, string]>([
    ['online wins over any last-seen', ago(5000), true, 'Çevrimiçi'],
    ['offline without last-seen', undefined, false, 'Çevrimdışı'],
    ['offline with null', null, false, 'Çevrimdışı'],
    ['unreadable date', 'yesterday-ish', false, 'Çevrimdışı'],
    ['just now', ago(1.9), false, 'Az önce çevrimdışı'],
    ['slightly in the future (clock skew)', ago(-3), false, 'Az önce çevrimdışı'],
    ['2 minutes', ago(2), false, '2 dakika önce çevrimdışı'],
    ['59 minutes', ago(59.9), false, '59 dakika önce çevrimdışı'],
    ['90 minutes', ago(90), false, '1 saat önce çevrimdışı'],
    ['23 hours 59', ago(24 * 60 - 1), false, '23 saat önce çevrimdışı'],
    ['36 hours', ago(36 * 60), false, '1 gün önce çevrimdışı'],
    ['6 days', ago(6 * 1440), false, '6 gün önce çevrimdışı'],
    ['10 days', ago(10 * 1440), false, '1 hafta önce çevrimdışı'],
    ['29 days', ago(29 * 1440), false, '4 hafta önce çevrimdışı'],
    ['65 days', ago(65 * 1440), false, '2 ay önce çevrimdışı'],
  ])('%s', (_name, lastSeen, online, expected) => {
    expect(formatLastSeen(lastSeen, online, NOW)).toBe(expected);
  });
});
