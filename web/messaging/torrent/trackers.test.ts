import { describe, expect, it } from 'vitest';
import { infoHashFromMagnet, sanitizeMagnetTrackers, serviceTracker } from './trackers';

const HEX = '0123456789ABCDEF0123456789abcdef01234567';
const B32 = 'MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43U';

describe('magnet links', () => {
  it('lose their own trackers and carry exactly the configured list, in order', () => {
    const magnet = `magnet:?xt=urn:btih:${HEX}&dn=a%20b.pdf&tr=wss%3A%2F%2Fevil.example&TR=udp%3A%2F%2Fx&tr=ws%3A%2F%2Fy`;
    expect(sanitizeMagnetTrackers(magnet, ['ws://127.0.0.1:3002', 'wss://t.example/a?b'])).toBe(
      `magnet:?xt=urn:btih:${HEX}&dn=a%20b.pdf&tr=ws%3A%2F%2F127.0.0.1%3A3002&tr=wss%3A%2F%2Ft.example%2Fa%3Fb`,
    );
    expect(sanitizeMagnetTrackers(`magnet:?xt=urn:btih:${HEX}`, [])).toBe(
      `magnet:?xt=urn:btih:${HEX}`,
    );
  });

  it.each([
    [`magnet:?xt=urn:btih:${HEX}&dn=x`, HEX.toLowerCase()],
    [`magnet:?dn=x&XT=URN:BTIH:${B32}`, B32.toLowerCase()],
    [`magnet:?xt=urn:btih:${HEX.slice(1)}`, ''],
    [`magnet:?xt=urn:sha1:${HEX}`, ''],
    ['magnet:?dn=nothing', ''],
    ['', ''],
  ])('the info hash of %j is %j', (magnet, hash) => {
    expect(infoHashFromMagnet(magnet)).toBe(hash);
  });
});

describe('the service tracker', () => {
  it.each([
    ['http://127.0.0.1:5050', 'ws://127.0.0.1:3002'],
    ['http://localhost:5050', 'ws://127.0.0.1:3002'],
    ['http://[::1]:5050', 'ws://127.0.0.1:3002'],
    ['https://api.velmora.example', 'wss://api.velmora.example:3002'],
    ['not a url', 'ws://127.0.0.1:3002'],
  ])('for %s is %s', (origin, tracker) => {
    expect(serviceTracker(origin, 3002)).toBe(tracker);
  });
});
