import { describe, expect, it } from 'vitest';
import { timeAgo } from './timeAgo';

const NOW = new Date(2024, 5, 15, 12, 0, 0).getTime();
const MIN = 60_000;

describe('timeAgo', () => {
  it.each<[string, number, string]>([
    ['20 seconds', 20_000, 'bir dakikadan az önce'],
    ['29 seconds rounds down', 29_000, 'bir dakikadan az önce'],
    ['31 seconds rounds up', 31_000, '1 dakika önce'],
    ['44 minutes', 44 * MIN, '44 dakika önce'],
    ['45 minutes', 45 * MIN, 'yaklaşık 1 saat önce'],
    ['89 minutes', 89 * MIN, 'yaklaşık 1 saat önce'],
    ['90 minutes', 90 * MIN, 'yaklaşık 2 saat önce'],
    ['23.5 hours', 1410 * MIN, 'yaklaşık 24 saat önce'],
    ['24 hours', 1440 * MIN, '1 gün önce'],
    ['41 hours', 2460 * MIN, '1 gün önce'],
    ['42 hours', 2520 * MIN, '2 gün önce'],
    ['29 days', 29 * 1440 * MIN, '29 gün önce'],
    ['30 days', 43200 * MIN, 'yaklaşık 1 ay önce'],
    ['59 days', 59 * 1440 * MIN, 'yaklaşık 2 ay önce'],
    ['60 days', 60 * 1440 * MIN, '2 ay önce'],
    ['200 days', 200 * 1440 * MIN, '7 ay önce'],
  ])('%s ago', (_name, ago, expected) => {
    expect(timeAgo(NOW - ago, NOW)).toBe(expected);
  });

  it.each<[string, Date, string]>([
    ['exactly one year', new Date(2023, 5, 15, 12), 'yaklaşık 1 yıl önce'],
    ['one year two months', new Date(2023, 3, 15, 12), 'yaklaşık 1 yıl önce'],
    ['one year three months', new Date(2023, 2, 15, 12), '1 yıldan fazla önce'],
    ['one year eight months', new Date(2022, 9, 15, 12), '1 yıldan fazla önce'],
    ['one year nine months', new Date(2022, 8, 15, 12), 'neredeyse 2 yıl önce'],
    ['eleven calendar months', new Date(2023, 6, 16, 12), '11 ay önce'],
    ['three years', new Date(2021, 5, 1, 12), 'yaklaşık 3 yıl önce'],
  ])('%s', (_name, date, expected) => {
    expect(timeAgo(date, NOW)).toBe(expected);
  });

  it('says "sonra" for the future and accepts ISO texts', () => {
    expect(timeAgo(new Date(NOW + 5 * MIN).toISOString(), NOW)).toBe('5 dakika sonra');
    expect(timeAgo(NOW + 3 * 1440 * MIN, NOW)).toBe('3 gün sonra');
  });

  it('gives an empty text for an unreadable date', () => {
    expect(timeAgo('not a date', NOW)).toBe('');
    expect(timeAgo(Number.NaN, NOW)).toBe('');
  });
});
