import type { SignInLimits } from '../settings';

/**
 * Sign-in limits that slow guessing down without letting anyone lock an account:
 * - wrong passwords for one account from one address: after a few, each further try waits,
 *   twice as long after every failure (the owner elsewhere is not affected);
 * - wrong passwords from one address over all accounts (password spraying): the same, with a
 *   larger budget;
 * - every sign-in and registration request from one address: a ceiling per window.
 * Failures older than the window are forgotten. Every refusal says how long to wait.
 */
export class SignInLimiter {
  private readonly requests = new Map<string, number[]>();
  private readonly failures = new Map<string, number[]>();

  constructor(
    private readonly limits: SignInLimits,
    private readonly now: () => number = Date.now,
  ) {}

  /** Counts one request from the address; the milliseconds to wait when it is over its ceiling, else 0. */
  admit(address: string): number {
    const hits = this.recent(this.requests, address);
    if (hits.length >= this.limits.maxAttemptsPerAddress) {
      return hits[hits.length - this.limits.maxAttemptsPerAddress] + this.windowMs() - this.now();
    }
    hits.push(this.now());
    return 0;
  }

  /** Milliseconds before a password for the account may be tried from the address (0: now). */
  waitBeforeTry(account: string, address: string): number {
    return Math.max(
      this.delay(this.recent(this.failures, pairKey(account, address)), this.limits.freeFailuresPerAccount),
      this.delay(this.recent(this.failures, addressKey(address)), this.limits.freeFailuresPerAddress),
    );
  }

  recordFailure(account: string, address: string): void {
    const now = this.now();
    this.recent(this.failures, pairKey(account, address)).push(now);
    this.recent(this.failures, addressKey(address)).push(now);
  }

  /** The right password from this address clears that account's failures there. */
  recordSuccess(account: string, address: string): void {
    this.failures.delete(pairKey(account, address));
  }

  private delay(failures: number[], free: number): number {
    const over = failures.length - free;
    if (over < 0) return 0;
    const { baseDelaySeconds, maxDelaySeconds } = this.limits;
    const wait = Math.min(maxDelaySeconds, baseDelaySeconds * 2 ** Math.min(over, 30)) * 1000;
    return Math.max(0, failures[failures.length - 1] + wait - this.now());
  }

  private windowMs(): number {
    return this.limits.windowSeconds * 1000;
  }

  private recent(map: Map<string, number[]>, key: string): number[] {
    const cutoff = this.now() - this.windowMs();
    if (map.size > 10_000) {
      for (const [k, v] of map) if (v.every((t) => t <= cutoff)) map.delete(k);
    }
    const kept = (map.get(key) ?? []).filter((t) => t > cutoff);
    map.set(key, kept);
    return kept;
  }
}

const pairKey = (account: string, address: string) => `account\n${account}\n${address}`;
const addressKey = (address: string) => `address\n${address}`;
