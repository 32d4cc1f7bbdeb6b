/**
 * When a send is over, and how it went. One rule for a direct send (one receiver) and a group
 * send (one copy per accepting member): a copy arrived when its receiver's verified confirmation
 * did. The confirmation travels over the realtime connection and may come after the data channel
 * closed, so a copy whose connection ended after its last byte went out waits for it a while
 * before it counts as lost. A group member may also finish a broken copy from the other members,
 * so a member's copy waits the same way however far it had got.
 */

/** How long a sender whose connection to a receiver ended waits for that receiver's confirmation. */
export const CONFIRMATION_GRACE_MS = 10_000;

/** What the sender knows of one receiver's copy. */
export interface CopyStatus {
  /** The receiver's verified confirmation arrived. */
  confirmed: boolean;
  /** The receiver ended its copy itself (cancelled it, or told of a failure on its side). */
  dropped: boolean;
  /** The data channel to the receiver opened: only then can a copy have arrived. */
  opened: boolean;
  /** Every chunk had gone out to the receiver, and its channel then closed rather than broke. */
  sentAll: boolean;
  /** When the connection to the receiver ended without a confirmation; null while it goes. */
  endedAt: number | null;
}

export type Settlement =
  | { state: 'going'; received: number; lost: number; recheckAt: number | null }
  | { state: 'completed' | 'failed'; received: number; lost: number; recheckAt: null };

/**
 * The send's outcome at `now`: going while any copy may still arrive. `repairs`: receivers can
 * fetch missing chunks from each other (a group send).
 */
export function settleSend(
  copies: readonly CopyStatus[],
  now: number,
  { repairs = false, graceMs = CONFIRMATION_GRACE_MS } = {},
): Settlement {
  let received = 0;
  let lost = 0;
  let going = copies.length === 0;
  let recheckAt: number | null = null;
  for (const copy of copies) {
    if (copy.confirmed) received += 1;
    else if (copy.dropped) lost += 1;
    else if (copy.endedAt === null) going = true;
    else if (!copy.opened || (!copy.sentAll && !repairs) || now >= copy.endedAt + graceMs) {
      lost += 1;
    } else {
      going = true;
      const due = copy.endedAt + graceMs;
      recheckAt = recheckAt === null ? due : Math.min(recheckAt, due);
    }
  }
  if (going) return { state: 'going', received, lost, recheckAt };
  return { state: received > 0 ? 'completed' : 'failed', received, lost, recheckAt: null };
}
