import { describe, expect, it } from 'vitest';
import { compactTime, endTimeText, type TimeForm } from './timeText';

const now = new Date(2024, 11, 20, 12, 0, 0).getTime();
const ago = (ms: number) => now - ms;
const S = 1000;
const M = 60 * S;
const H = 60 * M;
const D = 24 * H;

describe('compact time texts', () => {
  // [age, card, viewer, story, tile]
  const rows: Array<[string, number, string, string, string, string]> = [
    ['a clock ahead of the service', -5 * M, 'Şimdi', 'Şimdi', 'Şimdi', 'Şimdi'],
    ['0 s', 0, 'Şimdi', 'Şimdi', 'Şimdi', 'Şimdi'],
    ['59 s', 59 * S, 'Şimdi', 'Şimdi', 'Şimdi', 'Şimdi'],
    ['1 min', M, '1dk', '1dk', '1dk', '1dk'],
    ['59 min 59 s', H - S, '59dk', '59dk', '59dk', '59dk'],
    ['1 h', H, '1sa', '1sa', '1sa', '1sa'],
    ['23 h 59 min', D - M, '23sa', '23sa', '23sa', '23sa'],
    ['1 day', D, '1g', '1g', '24sa', '19 Ara'],
    ['6 days 23 h', 7 * D - H, '6g', '6g', '167sa', '13 Ara'],
    ['7 days', 7 * D, '13 Ara', '13.12.2024', '168sa', '13 Ara'],
    ['a year', 366 * D, '20 Ara', '20.12.2023', '8784sa', '20 Ara'],
  ];

  it.each(rows)('%s', (_label, age, card, viewer, story, tile) => {
    const forms: Record<TimeForm, string> = { card, viewer, story, tile };
    for (const form of Object.keys(forms) as TimeForm[]) {
      expect(compactTime(ago(age), form, now), form).toBe(forms[form]);
    }
  });

  it('gives nothing for an unreadable moment', () => {
    expect(compactTime('', 'card', now)).toBe('');
    expect(compactTime('not a date', 'viewer', now)).toBe('');
  });

  it('writes an end time with day, month and HH:MM', () => {
    expect(endTimeText(new Date(2024, 0, 5, 9, 7).toISOString())).toBe('5 Oca 09:07');
    expect(endTimeText('garbage')).toBe('');
  });
});
