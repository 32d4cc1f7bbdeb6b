// Timed direct messages lose their content when due, whether or not anybody reads the
// conversation then: a timer waits for the earliest expiry, and every erasure is announced to
// both participants with "message-expired" so that open views drop the text at once.
import type { ServiceContext } from '../context';
import { removeFiles } from './message-files';

/** Node's timers hold at most about 24 days; a farther expiry is waited for in steps. */
const LONGEST_WAIT_MS = 60 * 60 * 1000;

export class TimedMessageSweeper {
  private timer: NodeJS.Timeout | null = null;
  private closed = false;
  /** Sweeps run one after another, so that two callers never erase and announce the same rows. */
  private running: Promise<void> = Promise.resolve();

  constructor(private readonly ctx: ServiceContext) {}

  /** Erases every message due now, tells its participants, and waits for the next one. */
  sweep(): Promise<void> {
    const next = this.running.then(() => this.sweepOnce());
    this.running = next.catch(() => undefined);
    return next;
  }

  /** Waits for the earliest expiry still ahead (call after a timed message is stored). */
  schedule(): void {
    if (this.closed) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const next = this.ctx.repositories.directMessages.nextExpiry();
    if (next === null) return;
    const wait = Math.min(Math.max(Date.parse(next) - Date.now(), 0), LONGEST_WAIT_MS);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.sweep().catch((error: unknown) => console.error('[timed-messages] sweep failed', error));
    }, wait);
    // A waiting expiry never keeps the process alive on its own.
    this.timer.unref();
  }

  close(): void {
    this.closed = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private async sweepOnce(): Promise<void> {
    if (this.closed) return;
    const { expired, files } = this.ctx.repositories.directMessages.expireDue(new Date().toISOString());
    for (const message of expired) {
      const payload = {
        messageId: message.id,
        senderId: message.senderId,
        receiverId: message.receiverId,
        expiredContentDeletedAt: message.expiredAt,
      };
      for (const userId of [message.senderId, message.receiverId]) {
        this.ctx.realtime.emitToUser(userId, 'message-expired', payload);
      }
    }
    try {
      await removeFiles(this.ctx, files);
    } finally {
      this.schedule();
    }
  }
}

const sweepers = new WeakMap<ServiceContext, TimedMessageSweeper>();

/** The running service's sweeper; it stops when the service's server closes. */
export function timedMessages(ctx: ServiceContext): TimedMessageSweeper {
  let sweeper = sweepers.get(ctx);
  if (sweeper === undefined) {
    const made = new TimedMessageSweeper(ctx);
    sweepers.set(ctx, made);
    ctx.realtime.io.httpServer?.once('close', () => made.close());
    sweeper = made;
  }
  return sweeper;
}
