/**
 * Safety codes and verification of the open conversation's peer. Codes are computed again when
 * the peer or `ready` changes and after every change of the mark; a result for a peer that is no
 * longer open is dropped, and a failed computation keeps what was shown for that peer.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { StorageLike } from './deviceIdentity';
import { peerVerificationStatus, setPeerVerified, type VerificationStatus } from './verification';

export type E2eeBadgeLevel = 'verified' | 'active' | 'pending';

export function e2eeBadgeLevel(
  status: VerificationStatus,
  ready: boolean,
  peerCode: string | null,
): E2eeBadgeLevel {
  if (status === 'verified') return 'verified';
  if (ready && peerCode) return 'active';
  return 'pending';
}

export interface SafetyCodeSource {
  ready: boolean;
  getMyFingerprint(): Promise<string | null>;
  getPeerSafetyCodes(peerId: string): Promise<string[]>;
}

export interface PeerVerification {
  myCode: string | null;
  /** The code of the peer's first device, the one the dialog compares. */
  peerCode: string | null;
  /** The codes of all the peer's devices, in list order. */
  peerCodes: string[];
  status: VerificationStatus;
  level: E2eeBadgeLevel;
  /** Reads the mark and the codes again (the dialog does this whenever it opens). */
  refresh(): void;
  /** Marks the peer verified for the codes shown now; false when they are not all known. */
  markVerified(): boolean;
  removeVerification(): void;
}

interface Codes {
  peerId: string | null;
  myCode: string | null;
  peerCodes: string[] | null;
}

export function usePeerVerification(
  source: SafetyCodeSource,
  peerId: string | null,
  storage?: StorageLike,
): PeerVerification {
  const [codes, setCodes] = useState<Codes>({ peerId: null, myCode: null, peerCodes: null });
  const [tick, setTick] = useState(0);
  const generation = useRef(0);
  const { ready, getMyFingerprint, getPeerSafetyCodes } = source;

  useEffect(() => {
    generation.current += 1;
    const mine = generation.current;
    if (!peerId) return;
    void Promise.allSettled([getMyFingerprint(), getPeerSafetyCodes(peerId)]).then(
      ([myResult, peerResult]) => {
        if (generation.current !== mine) return;
        setCodes((previous) => {
          const samePeer = previous.peerId === peerId;
          return {
            peerId,
            myCode:
              myResult.status === 'fulfilled' ? myResult.value : samePeer ? previous.myCode : null,
            peerCodes:
              peerResult.status === 'fulfilled'
                ? peerResult.value
                : samePeer
                  ? previous.peerCodes
                  : null,
          };
        });
      },
    );
  }, [peerId, ready, tick, getMyFingerprint, getPeerSafetyCodes]);

  // Values computed for another peer are never shown for this one.
  const current = peerId !== null && codes.peerId === peerId;
  const myCode = current ? codes.myCode : null;
  const peerCodes = useMemo(
    () => (current && codes.peerCodes ? codes.peerCodes : []),
    [current, codes.peerCodes],
  );
  const peerCode = peerCodes[0] ?? null;
  // Until the peer's codes are known the mark cannot be checked against them.
  const status: VerificationStatus =
    peerId && current && codes.peerCodes
      ? peerVerificationStatus(peerId, codes.peerCodes, storage)
      : 'unverified';

  const refresh = useCallback(() => setTick((value) => value + 1), []);

  const markVerified = useCallback((): boolean => {
    if (!peerId || !myCode || peerCodes.length === 0) return false;
    try {
      setPeerVerified(peerId, true, peerCodes, storage);
    } catch (error) {
      console.error('[E2EE] verification mark failed:', error);
      return false;
    }
    refresh();
    return true;
  }, [peerId, myCode, peerCodes, storage, refresh]);

  const removeVerification = useCallback(() => {
    if (!peerId) return;
    try {
      setPeerVerified(peerId, false, [], storage);
    } catch (error) {
      console.error('[E2EE] verification mark failed:', error);
    }
    refresh();
  }, [peerId, storage, refresh]);

  return {
    myCode,
    peerCode,
    peerCodes,
    status,
    level: e2eeBadgeLevel(status, ready, peerCode),
    refresh,
    markVerified,
    removeVerification,
  };
}
