// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { MemoryStorage } from './deviceIdentity';
import { FakeDeviceService, Installation } from './fakeDeviceService';
import { DEVICE_CACHE_MS } from './dmCrypto';
import { e2eeBadgeLevel } from './usePeerVerification';
import {
  isPeerVerified,
  peerVerificationStatus,
  setPeerVerified,
  verifiedKeysKey,
  verifiedMarkKey,
  type VerificationStatus,
} from './verification';

const PEER = '64b000000000000000000002';

describe('verification bound to the peer device codes', () => {
  it.each<[string, string[], VerificationStatus]>([
    ['the same devices', ['aaaa', 'bbbb'], 'verified'],
    ['the same devices in another order', ['bbbb', 'aaaa'], 'verified'],
    ['a device removed', ['aaaa'], 'verified'],
    ['a device added', ['aaaa', 'bbbb', 'cccc'], 'keys-changed'],
    ['a key changed', ['aaaa', 'dddd'], 'keys-changed'],
    ['every key replaced', ['eeee'], 'keys-changed'],
  ])('marked for two devices, then %s: %s', (_name, current, expected) => {
    const storage = new MemoryStorage();
    setPeerVerified(PEER, true, ['aaaa', 'bbbb'], storage);
    expect(peerVerificationStatus(PEER, current, storage)).toBe(expected);
    expect(isPeerVerified(PEER, current, storage)).toBe(expected === 'verified');
  });

  it('keeps the plain mark as "true" and the codes beside it; removal clears both', () => {
    const storage = new MemoryStorage();
    setPeerVerified(PEER, true, ['aaaa'], storage);
    expect(storage.getItem(`e2ee_verified_${PEER}`)).toBe('true');
    expect(JSON.parse(storage.getItem(verifiedKeysKey(PEER))!)).toEqual({ codes: ['aaaa'] });
    setPeerVerified(PEER, false, [], storage);
    expect(storage.getItem(verifiedMarkKey(PEER))).toBeNull();
    expect(storage.getItem(verifiedKeysKey(PEER))).toBeNull();
    expect(peerVerificationStatus(PEER, ['aaaa'], storage)).toBe('unverified');
  });

  it.each<[string, string | null, VerificationStatus]>([
    ['no mark', null, 'unverified'],
    ['a mark without codes (made before binding)', '', 'keys-changed'],
    ['a mark with unreadable codes', '{not json', 'keys-changed'],
    ['a mark with codes of the wrong type', '{"codes":[1,2]}', 'keys-changed'],
  ])('%s gives %s', (_name, binding, expected) => {
    const storage = new MemoryStorage();
    if (binding !== null) {
      storage.setItem(verifiedMarkKey(PEER), 'true');
      if (binding) storage.setItem(verifiedKeysKey(PEER), binding);
    }
    expect(peerVerificationStatus(PEER, ['aaaa'], storage)).toBe(expected);
  });

  it('refuses to mark a peer verified for no code at all', () => {
    const storage = new MemoryStorage();
    expect(() => setPeerVerified(PEER, true, [], storage)).toThrow();
    expect(storage.getItem(verifiedMarkKey(PEER))).toBeNull();
  });

  it('a mark for one peer says nothing about another', () => {
    const storage = new MemoryStorage();
    setPeerVerified(PEER, true, ['aaaa'], storage);
    expect(peerVerificationStatus('someone-else', ['aaaa'], storage)).toBe('unverified');
  });
});

describe('verification against real device lists', () => {
  it('verified, then a peer device is added or re-keyed: keys-changed, badge back to active', async () => {
    const service = new FakeDeviceService();
    const aliceDesk = new Installation(service);
    const alice = await aliceDesk.signIn('alice');
    await new Installation(service).signIn(PEER);

    const storage = new MemoryStorage();
    setPeerVerified(PEER, true, await alice.getPeerSafetyCodes(PEER), storage);
    const statusNow = async () =>
      peerVerificationStatus(PEER, await alice.getPeerSafetyCodes(PEER), storage);
    expect(await statusNow()).toBe('verified');

    // The peer signs in on a second installation.
    const phone = new Installation(service);
    await phone.signIn(PEER);
    aliceDesk.clock += DEVICE_CACHE_MS;
    expect(await statusNow()).toBe('keys-changed');
    const level = e2eeBadgeLevel(
      await statusNow(),
      alice.ready,
      await alice.getPeerFingerprint(PEER),
    );
    expect(level).toBe('active');

    // Comparing again re-binds to both devices.
    setPeerVerified(PEER, true, await alice.getPeerSafetyCodes(PEER), storage);
    expect(await statusNow()).toBe('verified');

    // The phone's key database is lost and a new key registered under the same device id.
    const rekeyed = new Installation(service);
    rekeyed.storage.setItem(
      'velmora_desktop_e2ee_device_id',
      phone.storage.getItem('velmora_desktop_e2ee_device_id')!,
    );
    await rekeyed.signIn(PEER);
    expect(service.listOf(PEER)).toHaveLength(2);
    aliceDesk.clock += DEVICE_CACHE_MS;
    expect(await statusNow()).toBe('keys-changed');
  });

  it.each<[VerificationStatus, boolean, string | null, string]>([
    ['verified', false, null, 'verified'],
    ['verified', true, 'code', 'verified'],
    ['keys-changed', true, 'code', 'active'],
    ['unverified', true, 'code', 'active'],
    ['unverified', false, 'code', 'pending'],
    ['keys-changed', true, null, 'pending'],
  ])('badge: %s, ready %s, peer code %s → %s', (status, ready, code, level) => {
    expect(e2eeBadgeLevel(status, ready, code)).toBe(level);
  });
});
