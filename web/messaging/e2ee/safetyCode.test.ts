// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { FakeDeviceService, Installation } from './fakeDeviceService';
import { SAFETY_CODE_PATTERN, safetyCode } from './safetyCode';

const subtle = globalThis.crypto.subtle;

describe('safety code form', () => {
  it.each<[string, JsonWebKey, string]>([
    [
      'the empty object',
      {},
      // SHA-256 of the text "{}".
      '4413 6fa3 55b3 678a 1146 ad16 f7e8 649e 94fb 4fc2 1fe7 7e83 10c0 60f6 1caa ff8a',
    ],
    [
      'a P-256 key',
      { kty: 'EC', crv: 'P-256', x: 'AA', y: 'BB' },
      '7f57 c0bc c9a5 01b9 5912 a13b e91d 8a9a 4611 2355 a5e0 7816 1a4d 6a6b 4b77 aa76',
    ],
    [
      'non-ASCII text is hashed as UTF-8',
      { alg: 'ş' },
      '53b3 d810 0637 1c59 673d 2d1d c4aa c692 dbb6 025c 2c54 3d55 f272 5834 0dd8 9b3f',
    ],
  ])('%s', async (_name, jwk, expected) => {
    const code = await safetyCode(subtle, jwk);
    expect(code).toBe(expected);
    expect(code).toMatch(SAFETY_CODE_PATTERN);
    expect(code.split(' ')).toHaveLength(16);
  });

  it('hashes the members in the order given', async () => {
    const a = await safetyCode(subtle, { kty: 'EC', crv: 'P-256', x: 'AA', y: 'BB' });
    const b = await safetyCode(subtle, { crv: 'P-256', kty: 'EC', x: 'AA', y: 'BB' });
    expect(a).not.toBe(b);
  });
});

describe('safety codes of two installations', () => {
  it("agree on each side; the peer's code follows the first device of its list", async () => {
    const service = new FakeDeviceService();
    const alice = await new Installation(service).signIn('a1');
    const bobDesk = await new Installation(service).signIn('b1');
    const bobPhone = await new Installation(service).signIn('b1');

    const bobCode = await bobDesk.getMyFingerprint();
    expect(bobCode).toMatch(SAFETY_CODE_PATTERN);
    expect(await alice.getPeerFingerprint('b1')).toBe(bobCode);
    expect(await alice.getPeerSafetyCodes('b1')).toEqual([
      bobCode,
      await bobPhone.getMyFingerprint(),
    ]);
    expect(await bobDesk.getPeerFingerprint('a1')).toBe(await alice.getMyFingerprint());
    expect(await alice.getPeerFingerprint('nobody')).toBeNull();
  });
});
