/** Transfer rows, offer cards and the home view's stack of offers. */
import { useEffect, useState } from 'react';
import { formatSize, formatSpeed } from '../format';
import { useP2P } from './p2pContext';
import {
  ACTIVE_STATES,
  FINAL_STATES,
  groupPeerId,
  rowPercentage,
  stateLabel,
  type IncomingOffer,
  type TransferProgress,
} from './types';

/** How long a group send's row stays once it ended, so its sender sees how it went. */
export const ENDED_ROW_MS = 8000;

function barColour(state: TransferProgress['state']): string {
  if (state === 'completed') return 'bg-green-500';
  if (state === 'failed' || state === 'cancelled' || state === 'rejected') return 'bg-red-500';
  return 'bg-blue-500';
}

export function TransferRow({
  progress,
  onCancel,
}: {
  progress: TransferProgress;
  onCancel(transferId: string): void;
}) {
  const moving = progress.state === 'connecting' || progress.state === 'transferring';
  const percentage = rowPercentage(progress);
  // A group send goes out once per connected member.
  const copies = progress.direction === 'send' && progress.isGroupTransfer;
  const goal = copies ? progress.fileSize * (progress.receivers ?? 0) : progress.fileSize;
  return (
    <div
      className="rounded-lg bg-gray-100 px-3 py-2 text-xs dark:bg-white/5"
      data-testid="p2p-transfer"
      data-transfer-id={progress.transferId}
      data-state={progress.state}
    >
      <div className="flex items-center gap-2">
        <span aria-hidden="true">{progress.direction === 'send' ? '↑' : '↓'}</span>
        <span className="min-w-0 flex-1 truncate font-medium">{progress.fileName}</span>
        <span data-testid="p2p-state">{stateLabel(progress)}</span>
        {moving && (
          <button
            type="button"
            title="İptal"
            aria-label="Aktarımı iptal et"
            className="px-1 text-red-500"
            onClick={() => onCancel(progress.transferId)}
          >
            ✕
          </button>
        )}
        {progress.state === 'completed' && <span className="text-green-500">✓</span>}
      </div>
      <div className="mt-1 flex justify-between gap-2 opacity-75">
        <span>{moving ? formatSpeed(progress.speed) : ''}</span>
        <span>
          {copies && `${progress.receivers ?? 0} üye · `}
          {formatSize(progress.bytesTransferred)} / {formatSize(goal)}
        </span>
      </div>
      <div
        className="mt-1 h-1.5 overflow-hidden rounded bg-gray-300 dark:bg-white/10"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percentage}
      >
        <div
          className={`h-full ${barColour(progress.state)}`}
          style={{ width: `${percentage}%` }}
        />
      </div>
    </div>
  );
}

export function OfferCard({
  offer,
  onAccept,
  onReject,
}: {
  offer: IncomingOffer;
  onAccept(transferId: string): void;
  onReject(transferId: string): void;
}) {
  return (
    <div
      className="flex items-center gap-3 rounded-lg border border-blue-300 bg-white px-3 py-2 text-sm shadow dark:border-blue-800 dark:bg-gray-800"
      data-testid="p2p-offer"
      data-transfer-id={offer.transferId}
    >
      <span aria-hidden="true" className="text-lg">
        ↓
      </span>
      <div className="min-w-0 flex-1">
        <div className="text-xs font-semibold">Dosya Gönderimi</div>
        <div className="truncate">{offer.fileName}</div>
        <div className="text-xs opacity-75">{formatSize(offer.fileSize)}</div>
      </div>
      <button
        type="button"
        className="rounded bg-green-600 px-2 py-1 text-xs text-white"
        onClick={() => onAccept(offer.transferId)}
      >
        Kabul Et
      </button>
      <button
        type="button"
        className="rounded bg-red-600 px-2 py-1 text-xs text-white"
        onClick={() => onReject(offer.transferId)}
      >
        Reddet
      </button>
    </div>
  );
}

/** Above a conversation: its running transfers and the offers from its partner. */
export function ConversationTransfers({ peerId }: { peerId: string }) {
  const { transfers, incomingOffers, cancelTransfer, acceptTransfer, rejectTransfer } = useP2P();
  const rows = transfers.filter((t) => t.peerId === peerId && ACTIVE_STATES.has(t.state));
  const offers = incomingOffers.filter((offer) => offer.from === peerId);
  if (rows.length === 0 && offers.length === 0) return null;
  return (
    <div className="space-y-1 border-t border-gray-200 px-3 py-2 dark:border-white/10">
      {rows.length > 0 && (
        <div className="space-y-1" data-testid="p2p-transfers">
          <div className="text-xs font-semibold">P2P Transferler</div>
          {rows.map((progress) => (
            <TransferRow key={progress.transferId} progress={progress} onCancel={cancelTransfer} />
          ))}
        </div>
      )}
      {offers.map((offer) => (
        <OfferCard
          key={offer.transferId}
          offer={offer}
          onAccept={acceptTransfer}
          onReject={rejectTransfer}
        />
      ))}
    </div>
  );
}

/**
 * Above a group channel's composer: the user's own sends to the group. A send that ends stays
 * a few seconds with its outcome; one that had ended before the view opened is not shown.
 */
export function GroupTransfers({ groupId }: { groupId: string }) {
  const { transfers, cancelTransfer } = useP2P();
  const peerId = groupPeerId(groupId);
  const mine = transfers.filter((t) => t.direction === 'send' && t.peerId === peerId);
  const [hidden, setHidden] = useState<ReadonlySet<string>>(
    () => new Set(mine.filter((t) => FINAL_STATES.has(t.state)).map((t) => t.transferId)),
  );
  const ended = mine
    .filter((t) => FINAL_STATES.has(t.state) && !hidden.has(t.transferId))
    .map((t) => t.transferId)
    .join(' ');
  useEffect(() => {
    if (!ended) return;
    const timer = setTimeout(
      () => setHidden((set) => new Set([...set, ...ended.split(' ')])),
      ENDED_ROW_MS,
    );
    return () => clearTimeout(timer);
  }, [ended]);
  const rows = mine.filter((t) => !hidden.has(t.transferId));
  if (rows.length === 0) return null;
  return (
    <div
      className="space-y-1 border-t border-gray-200 px-3 py-2 dark:border-white/10"
      data-testid="p2p-transfers"
    >
      <div className="text-xs font-semibold">P2P Transferler</div>
      {rows.map((progress) => (
        <TransferRow key={progress.transferId} progress={progress} onCancel={cancelTransfer} />
      ))}
    </div>
  );
}

/** Every pending offer, stacked in the lower right corner wherever the user is. */
export function OfferStack() {
  const { incomingOffers, acceptTransfer, rejectTransfer } = useP2P();
  if (incomingOffers.length === 0) return null;
  return (
    <div className="fixed bottom-24 right-4 z-[900] w-80 space-y-2" data-testid="p2p-offer-stack">
      {incomingOffers.map((offer) => (
        <OfferCard
          key={offer.transferId}
          offer={offer}
          onAccept={acceptTransfer}
          onReject={rejectTransfer}
        />
      ))}
    </div>
  );
}
