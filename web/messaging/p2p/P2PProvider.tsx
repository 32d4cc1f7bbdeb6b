/**
 * The page-wide home of the transfer engine, so offers arrive wherever the user is. The engine
 * belongs to one realtime connection and one user: it is made once both exist (with the ICE
 * configuration fetched first) and ended, after telling the peers of running transfers, when the
 * connection closes or the user changes. A renewed session token only refreshes the ICE
 * configuration for later connections; running transfers go on.
 */
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { getIceConfig } from '../../calls';
import { realtime, useRealtimeConnection } from '../../core/realtime';
import { playFileTransferSound, showTitledToast } from '../../core/shell';
import { useAppStore, useShallow } from '../../core/store';
import { userIdOf } from '../../core/wire';
import type { TransferMeta } from './checks';
import { P2PTransferEngine, type EngineOptions, type P2PSignalling } from './engine';
import {
  OFFER_TOAST_MS,
  OFFER_TOAST_TITLE,
  offerToastText,
  groupOutcomeText,
  P2PContext,
  sendFailureText,
  showSendFailure,
  type P2PContextValue,
} from './p2pContext';
import { saveReceivedFile } from './saveReceived';
import type { CompletedFile, IncomingOffer, TransferProgress } from './types';

/** The realtime connection as the engine speaks through it. */
const realtimeSignalling: P2PSignalling = {
  emit: (event, payload) =>
    void (realtime.emit as (e: string, p: unknown) => boolean)(event, payload),
  on: (event, handler) => realtime.on(event, handler as never),
};

export interface P2PProviderProps {
  children: ReactNode;
  /** Whether the signed-in user is a member of a group (group offers are taken unasked). */
  isMyGroup?: (groupId: string) => boolean;
  /** Tests hand in their own connections and signalling. */
  signalling?: P2PSignalling;
  engineOptions?: Omit<EngineOptions, 'isMyGroup'>;
}

export function P2PProvider({ children, isMyGroup, signalling, engineOptions }: P2PProviderProps) {
  const connectionId = useRealtimeConnection();
  const { ownId, token, apiBaseUrl } = useAppStore(
    useShallow((state) => ({
      ownId: userIdOf(state.user),
      token: state.token,
      apiBaseUrl: state.apiBaseUrl,
    })),
  );
  const hasToken = Boolean(token);
  const [engine, setEngine] = useState<P2PTransferEngine | null>(null);
  const [transfers, setTransfers] = useState<TransferProgress[]>([]);
  const [incomingOffers, setIncomingOffers] = useState<IncomingOffer[]>([]);
  const [completedFiles, setCompletedFiles] = useState<CompletedFile[]>([]);
  // Views of one partner on screen at once (the messages page and the dock), by partner.
  const [shownViews, setShownViews] = useState<ReadonlyMap<string, number>>(new Map());
  const conversationsShown = useMemo(() => new Set(shownViews.keys()), [shownViews]);
  const showConversation = useCallback((peerId: string) => {
    const change = (by: number) =>
      setShownViews((views) => {
        const next = new Map(views);
        const count = (next.get(peerId) ?? 0) + by;
        if (count > 0) next.set(peerId, count);
        else next.delete(peerId);
        return next;
      });
    change(1);
    return () => change(-1);
  }, []);

  // Read when an offer arrives, so a group joined later counts.
  const groupRule = useRef(isMyGroup);
  const wiring = useRef({ signalling, engineOptions });
  useEffect(() => {
    groupRule.current = isMyGroup;
    wiring.current = { signalling, engineOptions };
  });

  // Progress comes after every chunk; the rows are redrawn at most once a frame.
  const snapshots = useRef(new Map<string, TransferProgress>());
  const frame = useRef<number | null>(null);
  const redraw = useCallback(() => {
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      setTransfers([...snapshots.current.values()]);
    });
  }, []);
  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );

  const dropOffer = useCallback((transferId: string) => {
    setIncomingOffers((list) => list.filter((offer) => offer.transferId !== transferId));
  }, []);

  useEffect(() => {
    if (connectionId === null || !ownId || !hasToken) return;
    let live = true;
    let made: P2PTransferEngine | null = null;
    const end = () => {
      if (!live) return;
      live = false;
      made?.destroy();
      made = null;
      setEngine(null);
      setIncomingOffers([]);
    };
    const offWatch = realtime.watch((change) => {
      if (change === 'closing') end();
    });
    const { apiBaseUrl: base, token: current } = useAppStore.getState();
    void getIceConfig(base, current).then((config) => {
      if (!live) return;
      const { signalling: given, engineOptions: options } = wiring.current;
      made = new P2PTransferEngine(
        given ?? realtimeSignalling,
        config,
        ownId,
        {
          onProgress: (progress) => {
            const before = snapshots.current.get(progress.transferId);
            snapshots.current.set(progress.transferId, progress);
            // A group send that reached only some members says so; one that reached none
            // fails and is told below.
            const lost = progress.lost ?? 0;
            if (progress.state === 'completed' && before?.state !== 'completed' && lost > 0) {
              showSendFailure(groupOutcomeText(progress.received ?? 0, lost));
            }
            redraw();
          },
          onIncomingOffer: (offer) => {
            playFileTransferSound();
            showTitledToast(OFFER_TOAST_TITLE, offerToastText(offer), {
              kind: 'info',
              duration: OFFER_TOAST_MS,
            });
            setIncomingOffers((list) => [...list, offer]);
          },
          onComplete: (transferId, file, meta: TransferMeta) => {
            setCompletedFiles((list) => [...list, { transferId, file, meta }]);
            dropOffer(transferId);
            void saveReceivedFile(file, meta);
          },
          onError: (transferId, message) => {
            if (!message.toLowerCase().includes('reject')) console.error('[P2P]', message);
            dropOffer(transferId);
            // A failed send's row goes or shows only "Başarısız": the sender hears why.
            const ended = snapshots.current.get(transferId);
            if (ended?.direction === 'send' && ended.state === 'failed') {
              showSendFailure(
                sendFailureText(message, {
                  group: ended.isGroupTransfer,
                  started: ended.bytesTransferred > 0,
                }),
              );
            }
          },
        },
        { ...options, isMyGroup: (groupId) => groupRule.current?.(groupId) ?? false },
      );
      setEngine(made);
    });
    return () => {
      offWatch();
      end();
    };
  }, [connectionId, ownId, hasToken, redraw, dropOffer]);

  // A renewed token: later connections use the configuration it gives, nothing else changes.
  useEffect(() => {
    if (!engine || !token) return;
    let live = true;
    void getIceConfig(apiBaseUrl, token).then((config) => {
      if (live) engine.updateIceConfig(config);
    });
    return () => {
      live = false;
    };
  }, [engine, token, apiBaseUrl]);

  const value = useMemo<P2PContextValue>(
    () => ({
      transfers,
      incomingOffers,
      completedFiles,
      sendFile: async (file, peerId) => (engine ? engine.sendFile(file, peerId) : null),
      sendFileToGroup: async (file, groupId, channelId) =>
        engine ? engine.sendFileToGroup(file, groupId, channelId) : null,
      acceptTransfer: (transferId) => {
        dropOffer(transferId);
        void engine?.acceptTransfer(transferId);
      },
      rejectTransfer: (transferId) => {
        dropOffer(transferId);
        engine?.rejectTransfer(transferId);
      },
      cancelTransfer: (transferId) => engine?.cancelTransfer(transferId),
      clearCompletedFile: (transferId) =>
        setCompletedFiles((list) => list.filter((entry) => entry.transferId !== transferId)),
      conversationsShown,
      showConversation,
    }),
    [
      transfers,
      incomingOffers,
      completedFiles,
      engine,
      dropOffer,
      conversationsShown,
      showConversation,
    ],
  );

  return <P2PContext.Provider value={value}>{children}</P2PContext.Provider>;
}
