/** Transfer rows, offer cards and the home view's stack of offers. */
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { formatSize, formatSpeed } from '../format';
import { KEEP_CLEAR_ATTRIBUTE, stackedOffers, stackSpot, type Spot } from './offerPlacement';
import { groupOutcomeText, useP2P } from './p2pContext';
import {
  FINAL_STATES,
  groupPeerId,
  rowPercentage,
  stateLabel,
  type IncomingOffer,
  type TransferProgress,
} from './types';

/** How long a transfer's row stays once it ended, so its user sees how it went. */
export const ENDED_ROW_MS = 8000;
/** How often the offer stack looks again at what it must not cover. */
const STACK_CHECK_MS = 400;

/**
 * The rows to show of `rows`: running ones, and ended ones for `ENDED_ROW_MS` after they ended.
 * One that had ended before the view opened is not shown.
 */
function useEndedRowsLinger(rows: TransferProgress[]): TransferProgress[] {
  const [hidden, setHidden] = useState<ReadonlySet<string>>(
    () => new Set(rows.filter((t) => FINAL_STATES.has(t.state)).map((t) => t.transferId)),
  );
  const ended = rows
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
  return rows.filter((t) => !hidden.has(t.transferId));
}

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
  const outcome =
    copies &&
    FINAL_STATES.has(progress.state) &&
    (progress.state === 'completed' || (progress.lost ?? 0) > 0)
      ? groupOutcomeText(progress.received ?? 0, progress.lost ?? 0)
      : null;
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
      {outcome && (
        <div className="mt-1" data-testid="p2p-outcome">
          {outcome}
        </div>
      )}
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
      data-keep-clear=""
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

/**
 * Above a conversation: its transfers (an ended one stays a few seconds with its outcome) and
 * the offers from its partner, which therefore stay out of the floating stack.
 */
export function ConversationTransfers({ peerId }: { peerId: string }) {
  const {
    transfers,
    incomingOffers,
    cancelTransfer,
    acceptTransfer,
    rejectTransfer,
    showConversation,
  } = useP2P();
  useEffect(() => showConversation(peerId), [showConversation, peerId]);
  const rows = useEndedRowsLinger(transfers.filter((t) => t.peerId === peerId));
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
  const rows = useEndedRowsLinger(
    transfers.filter((t) => t.direction === 'send' && t.peerId === peerId),
  );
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

/** Where on the page the stack must not lie: composers and offer cards outside it. */
function keepClearBoxes(stack: HTMLElement) {
  return [...document.querySelectorAll(`[${KEEP_CLEAR_ATTRIBUTE}]`)]
    .filter((element) => !stack.contains(element))
    .map((element) => element.getBoundingClientRect())
    .filter((box) => box.width > 0 && box.height > 0);
}

/**
 * Pending offers of conversations not on screen, stacked in a corner wherever the user is; the
 * stack keeps away from composers and offer cards, looking again as the page changes under it.
 */
export function OfferStack() {
  const { incomingOffers, acceptTransfer, rejectTransfer, conversationsShown } = useP2P();
  const offers = stackedOffers(incomingOffers, conversationsShown);
  const stack = useRef<HTMLDivElement>(null);
  const [spot, setSpot] = useState<Spot | null>(null);
  const count = offers.length;
  useLayoutEffect(() => {
    if (count === 0) return;
    const place = () => {
      const element = stack.current;
      if (!element) return;
      const next = stackSpot(
        { width: window.innerWidth, height: window.innerHeight },
        { width: element.offsetWidth, height: element.offsetHeight },
        keepClearBoxes(element),
      );
      setSpot((was) => (was && was.left === next.left && was.top === next.top ? was : next));
    };
    place();
    const timer = setInterval(place, STACK_CHECK_MS);
    window.addEventListener('resize', place);
    return () => {
      clearInterval(timer);
      window.removeEventListener('resize', place);
    };
  }, [count]);
  if (count === 0) return null;
  return (
    <div
      ref={stack}
      className={`fixed z-[900] w-80 space-y-2 ${spot ? '' : 'bottom-24 right-4'}`}
      style={spot ? { left: spot.left, top: spot.top } : undefined}
      data-testid="p2p-offer-stack"
    >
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
