/**
 * The encryption service as one messages view sees it, with its set-up state as React state.
 * The set-up runs on mount and on every token change; a run that finishes after unmount or after
 * a newer run is not applied to this view.
 */
import { useEffect, useMemo, useState } from 'react';
import { DmCrypto, type DmCryptoDeps } from './dmCrypto';
import { installationCrypto } from './installation';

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
  // The installation's one service for the user; tests hand in their own parts.
  const service = useMemo(
    () => (deps ? new DmCrypto(deps, myUserId || null) : installationCrypto(myUserId || null)),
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
