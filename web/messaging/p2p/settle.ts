/**
 * When a send is over, and how it went. One rule for a direct send (one receiver) and a group
 * send (one copy per accepting member): a copy arrived when its receiver's verified confirmation
 * did. The confirmation travels over the realtime connection and may come after the data channel
 * closed, so a copy whose channel closed waits for it a while before it counts as lost (a receiver
 * that closes early says why the same way). A connection that failed brings no word: that copy is
 * lost at once, unless the receivers can finish it from each other (a group send).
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
  /** The connection failed, rather than its channel closing. */
  broken: boolean;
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
    else if (!copy.opened || (copy.broken && !repairs) || now >= copy.endedAt + graceMs) {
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
