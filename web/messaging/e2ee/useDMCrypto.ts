/**
 * The encryption service of one messages view, with its set-up state as React state. The set-up
 * runs on mount and on every token change; a run that finishes after unmount or after a newer
 * run is not applied.
 */
import { useEffect, useMemo, useState } from 'react';
import { browserDmCryptoDeps } from './browserDeps';
import { DmCrypto, type DmCryptoDeps } from './dmCrypto';

export interface DmCryptoHandle {
  ready: boolean;
  deviceId: string | null;
  service: DmCrypto;
  encrypt: DmCrypto['encrypt'];
  decrypt: DmCrypto['decrypt'];
  encryptFileMessage: DmCrypto['encryptFileMessage'];
  decryptFileMessage: DmCrypto['decryptFileMessage'];
  getMyFingerprint: DmCrypto['getMyFingerprint'];
  getPeerFingerprint: DmCrypto['getPeerFingerprint'];
  getPeerSafetyCodes: DmCrypto['getPeerSafetyCodes'];
}

export function useDMCrypto(
  token: string | null,
  myUserId: string | null,
  deps?: DmCryptoDeps,
): DmCryptoHandle {
  // One service per view and user (each keeps its own device lists, fetched anew when a view
  // opens); their set-ups of this installation run one at a time. Tests hand in their own parts.
  const service = useMemo(
    () => new DmCrypto(deps ?? browserDmCryptoDeps(), myUserId || null),
    [deps, myUserId],
  );
  const [state, setState] = useState<{
    service: DmCrypto | null;
    ready: boolean;
    deviceId: string | null;
  }>({ service: null, ready: false, deviceId: null });

  useEffect(() => {
    let current = true;
    void service
      .setup(token, () => current)
      .then((ready) => {
        if (current) setState({ service, ready, deviceId: ready ? service.deviceId : null });
      });
    return () => {
      current = false;
    };
  }, [service, token]);

  // A state set by an earlier service (another user) never makes this one look ready, or a
  // message would go out unencrypted.
  const own = state.service === service;
  const ready = own && state.ready;
  const deviceId = own ? state.deviceId : null;
  return useMemo(
    () => ({
      ready,
      deviceId,
      service,
      encrypt: (peerId, text) => service.encrypt(peerId, text),
      decrypt: (payloads) => service.decrypt(payloads),
      encryptFileMessage: (peerId, file) => service.encryptFileMessage(peerId, file),
      decryptFileMessage: (payloads, fileUrl, apiBase) =>
        service.decryptFileMessage(payloads, fileUrl, apiBase),
      getMyFingerprint: () => service.getMyFingerprint(),
      getPeerFingerprint: (peerId) => service.getPeerFingerprint(peerId),
      getPeerSafetyCodes: (peerId) => service.getPeerSafetyCodes(peerId),
    }),
    [service, ready, deviceId],
  );
}
