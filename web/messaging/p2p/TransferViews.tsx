/** Transfer rows, offer cards and the home view's stack of offers. */
import { formatSize, formatSpeed } from '../format';
import { useP2P } from './p2pContext';
import { ACTIVE_STATES, stateLabel, type IncomingOffer, type TransferProgress } from './types';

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
          {formatSize(progress.bytesTransferred)} / {formatSize(progress.fileSize)}
        </span>
      </div>
      <div
        className="mt-1 h-1.5 overflow-hidden rounded bg-gray-300 dark:bg-white/10"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={progress.percentage}
      >
        <div
          className={`h-full ${barColour(progress.state)}`}
          style={{ width: `${progress.percentage}%` }}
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
