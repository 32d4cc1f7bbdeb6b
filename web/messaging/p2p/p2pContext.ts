/** What the page-wide transfer provider offers its screens. */
import { createContext, useContext } from 'react';
import {
  TRANSFER_TEXTS,
  type CompletedFile,
  type IncomingOffer,
  type TransferProgress,
} from './types';

export const OFFER_TOAST_TITLE = 'Dosya aktarma isteği';
export const OFFER_TOAST_MS = 6000;
export const OUTSIDE_PROVIDER_TEXT = 'useP2P must be used inside <P2PProvider>';
/** A send asked for before the engine exists (its connection settings are still on their way). */
export const P2P_NOT_READY_TEXT = 'Doğrudan gönderim henüz hazır değil, biraz sonra tekrar dene.';

export const GROUP_SEND_FAILED_TITLE = 'P2P';
export const GROUP_SEND_FAILED_TEXT = 'P2P dosya gönderimi başlatılamadı.';

/** What the sender of a group transfer is told when it fails, by the engine's reason. */
export function groupSendFailureText(reason: string): string {
  switch (reason) {
    case TRANSFER_TEXTS.noPeers:
      return `${GROUP_SEND_FAILED_TEXT} Grupta şu anda çevrimiçi üye yok.`;
    case TRANSFER_TEXTS.unreadable:
      return `${GROUP_SEND_FAILED_TEXT} Dosya okunamadı.`;
    case TRANSFER_TEXTS.connectionFailed:
      return 'Dosya hiçbir üyeye ulaştırılamadı: bağlantı kurulamadı ya da koptu.';
    default:
      return GROUP_SEND_FAILED_TEXT;
  }
}

export interface P2PContextValue {
  transfers: TransferProgress[];
  incomingOffers: IncomingOffer[];
  completedFiles: CompletedFile[];
  /** Null while there is no engine yet (the ICE configuration is still on its way). */
  sendFile(file: File, peerId: string): Promise<string | null>;
  sendFileToGroup(file: File, groupId: string, channelId: string): Promise<string | null>;
  acceptTransfer(transferId: string): void;
  rejectTransfer(transferId: string): void;
  cancelTransfer(transferId: string): void;
  clearCompletedFile(transferId: string): void;
}

export const P2PContext = createContext<P2PContextValue | null>(null);

export function useP2P(): P2PContextValue {
  const value = useContext(P2PContext);
  if (!value) throw new Error(OUTSIDE_PROVIDER_TEXT);
  return value;
}

/** The provider's value, or null where a screen is shown without one (previews, tests). */
export function useOptionalP2P(): P2PContextValue | null {
  return useContext(P2PContext);
}

export function offerToastText(offer: IncomingOffer): string {
  return `${offer.fileName} (${Math.round(offer.fileSize / 1024)} KB)`;
}
