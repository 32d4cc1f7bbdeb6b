import type { SignInLimits } from '../settings';

/**
 * Sliding-window limits on sign-in: all attempts per client address, and
 * failed password checks per account (so one account cannot be guessed at
 * from many addresses either).
 */
export class SignInLimiter {
  private readonly attempts = new Map<string, number[]>();
  private readonly failures = new Map<string, number[]>();

  constructor(
    private readonly limits: SignInLimits,
    private readonly now: () => number = Date.now,
  ) {}

  /** Counts one attempt from the address; false when it is over its limit. */
  allowAttempt(address: string): boolean {
    const hits = this.recent(this.attempts, address);
    if (hits.length >= this.limits.maxAttemptsPerAddress) return false;
    hits.push(this.now());
    return true;
  }

  isAccountLocked(account: string): boolean {
    return this.recent(this.failures, account).length >= this.limits.maxFailuresPerAccount;
  }

  recordFailure(account: string): void {
    this.recent(this.failures, account).push(this.now());
  }

  recordSuccess(account: string): void {
    this.failures.delete(account);
  }

  private recent(map: Map<string, number[]>, key: string): number[] {
    const cutoff = this.now() - this.limits.windowSeconds * 1000;
    if (map.size > 10_000) {
      for (const [k, v] of map) if (v.every((t) => t <= cutoff)) map.delete(k);
    }
    const kept = (map.get(key) ?? []).filter((t) => t > cutoff);
    map.set(key, kept);
    return kept;
  }
}
