/** What the transfer engine reports to the interface. */
import type { TransferMeta } from './checks';

export type TransferState =
  | 'pending'
  | 'connecting'
  | 'transferring'
  | 'verifying'
  | 'completed'
  | 'failed'
  | 'cancelled'
  | 'rejected';

export type TransferDirection = 'send' | 'receive';

export interface TransferProgress {
  transferId: string;
  fileName: string;
  fileSize: number;
  /** Chunks flagged: sent (sender) or received (receiver). */
  sent: number;
  total: number;
  bytesTransferred: number;
  /** Bytes per second since the transfer started. */
  speed: number;
  percentage: number;
  state: TransferState;
  direction: TransferDirection;
  /** The other user's id; "group:" + group id on the sending side of a group transfer. */
  peerId: string;
  isGroupTransfer: boolean;
  /** Sending side of a group transfer: the members a connection was opened to. */
  receivers?: number;
  /** Sending side of a group transfer: members whose verified copy arrived, and whose did not. */
  received?: number;
  lost?: number;
}

/** The peer id of the sending side of a group transfer. */
export function groupPeerId(groupId: string): string {
  return `group:${groupId}`;
}

export interface IncomingOffer {
  transferId: string;
  from: string;
  /** Already a bare name. */
  fileName: string;
  fileSize: number;
  fileType: string;
  isGroupTransfer: boolean;
  groupId: string | null;
}

export interface CompletedFile {
  transferId: string;
  file: Blob;
  meta: TransferMeta;
}

export interface EngineCallbacks {
  onProgress(progress: TransferProgress): void;
  onComplete(transferId: string, file: Blob, meta: TransferMeta): void;
  onError(transferId: string, message: string): void;
  onIncomingOffer(offer: IncomingOffer): void;
}

/** States after which nothing more happens to a transfer. */
export const FINAL_STATES: ReadonlySet<TransferState> = new Set([
  'completed',
  'failed',
  'cancelled',
  'rejected',
]);

/** States a transfer row is shown in. */
export const ACTIVE_STATES: ReadonlySet<TransferState> = new Set([
  'pending',
  'connecting',
  'transferring',
  'verifying',
]);

export const TRANSFER_TEXTS = {
  timedOut: 'Transfer timed out waiting for peer',
  rejected: 'Transfer rejected by receiver',
  cancelledByPeer: 'Transfer cancelled by peer',
  userCancelled: 'User cancelled',
  connectionFailed: 'P2P connection failed',
  chunksMissing: 'Not all chunks received',
  integrity: 'File integrity check failed',
  noPeers: 'No online peers in group',
  unreadable: 'File could not be read',
} as const;

const STATE_LABELS = {
  pending: 'Bekleniyor...',
  connecting: 'Bağlanıyor...',
  verifying: 'Doğrulanıyor...',
  completed: 'Tamamlandı',
  cancelled: 'İptal Edildi',
  failed: 'Başarısız',
  rejected: 'Reddedildi',
} as const;

/**
 * How far a row's bar goes. Every chunk of a group transfer is there to serve from the start,
 * so the sender's bar follows the bytes sent against a copy per connected member instead.
 */
export function rowPercentage(progress: TransferProgress): number {
  if (progress.direction !== 'send' || !progress.isGroupTransfer) return progress.percentage;
  if (progress.state === 'completed') return 100;
  const goal = progress.fileSize * (progress.receivers ?? 0);
  if (goal <= 0) return 0;
  return Math.min(100, Math.round((progress.bytesTransferred / goal) * 100));
}

/** The label of a transfer row. */
export function stateLabel(progress: Pick<TransferProgress, 'state' | 'direction'>): string {
  if (progress.state === 'transferring') {
    return progress.direction === 'send' ? 'Gönderiliyor' : 'Alınıyor';
  }
  return STATE_LABELS[progress.state];
}
