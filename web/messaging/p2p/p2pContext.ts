/** What the page-wide transfer provider offers its screens. */
import { createContext, useContext } from 'react';
import { showTitledToast } from '../../core/shell';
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

export const SEND_FAILED_TITLE = 'P2P';
export const SEND_FAILED_TEXT = 'P2P dosya gönderimi başlatılamadı.';

/** Why a send could not start, in the user's words, by the engine's reason. */
const START_FAILURES: Readonly<Record<string, string>> = {
  [TRANSFER_TEXTS.noPeers]: 'Grupta şu anda çevrimiçi üye yok.',
  [TRANSFER_TEXTS.unreadable]: 'Dosya okunamadı.',
  [TRANSFER_TEXTS.timedOut]: 'Alıcı yanıt vermedi; çevrimdışı olabilir.',
  [TRANSFER_TEXTS.connectionFailed]: 'Bağlantı kurulamadı.',
  [P2P_NOT_READY_TEXT]: P2P_NOT_READY_TEXT,
};

const GROUP_LOSS_CAUSE = 'bağlantı kurulamadı ya da koptu.';

/** How a group send went, in its sender's words: how many members' copies arrived. */
export function groupOutcomeText(received: number, lost: number): string {
  if (received === 0) return `Dosya hiçbir üyeye ulaştırılamadı: ${GROUP_LOSS_CAUSE}`;
  if (lost === 0) return `Dosya ${received} üyeye ulaştırıldı.`;
  return `Dosya ${received} üyeye ulaştırıldı, ${lost} üyeye ulaştırılamadı: ${GROUP_LOSS_CAUSE}`;
}

/**
 * What the sender is told when its send fails. `started`: bytes had gone out, so the connection
 * broke rather than never came; a group send fails that way only when every member's broke.
 */
export function sendFailureText(
  reason: string,
  { group = false, started = false }: { group?: boolean; started?: boolean } = {},
): string {
  if (reason === TRANSFER_TEXTS.connectionFailed) {
    if (group) return groupOutcomeText(0, 1);
    if (started) return 'Dosya gönderilemedi: bağlantı koptu.';
  }
  const why = START_FAILURES[reason];
  return why ? `${SEND_FAILED_TEXT} ${why}` : SEND_FAILED_TEXT;
}

export function showSendFailure(text: string): void {
  showTitledToast(SEND_FAILED_TITLE, text, { kind: 'error' });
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
  /** Partners whose conversation is on screen: their offers are shown there, not in the stack. */
  conversationsShown: ReadonlySet<string>;
  /** A conversation view tells it is on screen; the returned function tells it is gone. */
  showConversation(peerId: string): () => void;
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
