import { describe, expect, it } from 'vitest';
import { loudest, pingColour, rms, tileDuration, treeDuration } from './format';
import { clampVolume, playbackVolume, readVolumes } from './voiceStore';

const sec = 1000;

describe('room figures', () => {
  it.each([
    [0, '00:00', '0dk 00sn'],
    [7 * sec, '00:07', '0dk 07sn'],
    [(3 * 60 + 7) * sec, '03:07', '3dk 07sn'],
    [(59 * 60 + 59) * sec, '59:59', '59dk 59sn'],
    [3600 * sec, '1:00:00', '1s 00dk'],
    [(3600 + 5 * 60 + 9) * sec, '1:05:09', '1s 05dk'],
    [-5 * sec, '00:00', '0dk 00sn'],
  ])('%i ms: tile %s, tree %s', (ms, tile, tree) => {
    expect(tileDuration(ms)).toBe(tile);
    expect(treeDuration(ms)).toBe(tree);
  });

  it.each([
    [1, 'green'],
    [79, 'green'],
    [80, 'yellow'],
    [149, 'yellow'],
    [150, 'red'],
  ] as const)('ping %i is %s', (ping, colour) => expect(pingColour(ping)).toBe(colour));

  it('measures loudness around the centre line and marks only a stream above the threshold', () => {
    expect(rms(new Uint8Array(512).fill(128))).toBe(0);
    expect(rms(Uint8Array.from([0, 255, 0, 255]))).toBeCloseTo(1, 1);
    expect(rms([])).toBe(0);
    expect(loudest({ a: 0.01, b: 0.02 })).toBeNull();
    expect(loudest({ a: 0.2, b: 0.5, c: 0.035 })).toBe('b');
  });

  it.each([
    [100, 100, 1],
    [150, 150, 1],
    [200, 200, 1],
    [250, 200, 1],
    [50, 50, 0.5],
    [52, 50, 0.5],
    [-10, 0, 0],
    [Number.NaN, 100, 1],
  ])('volume %s is kept as %s and played at %s', (given, kept, played) => {
    expect(clampVolume(given)).toBe(kept);
    expect(playbackVolume(given)).toBe(played);
  });

  it('reads every stored member volume and nothing else', () => {
    localStorage.clear();
    localStorage.setItem('voice_vol_u1', '150');
    localStorage.setItem('voice_vol_u2', 'loud');
    localStorage.setItem('other', '5');
    expect(readVolumes()).toEqual({ u1: 150, u2: 100 });
  });
});
