import { tooMany, type Text } from './errors';

export interface RateRule {
  /** What may be spent at once, and again within `perSeconds` (count, or bytes). */
  capacity: number;
  perSeconds: number;
}

interface Bucket {
  tokens: number;
  at: number;
}

/**
 * A budget per key (a user, an address) that refills steadily: bursts up to the capacity, then
 * the refill rate. Routes use `spend` with one or more limiters; nothing is spent unless all allow.
 */
export class RateLimiter {
  private readonly buckets = new Map<string, Bucket>();

  constructor(
    readonly rule: RateRule,
    private readonly now: () => number = Date.now,
  ) {}

  /** Milliseconds until `cost` can be spent for the key (0: now). */
  wait(key: string, cost: number): number {
    const missing = Math.min(cost, this.rule.capacity) - this.bucket(key).tokens;
    return missing <= 0 ? 0 : Math.ceil((missing / this.rule.capacity) * this.rule.perSeconds * 1000);
  }

  take(key: string, cost: number): void {
    this.bucket(key).tokens -= Math.min(cost, this.rule.capacity);
  }

  private bucket(key: string): Bucket {
    const now = this.now();
    if (this.buckets.size > 10_000) {
      // Full buckets carry no information: forget them.
      for (const [k, b] of this.buckets) if (this.refilled(b, now) >= this.rule.capacity) this.buckets.delete(k);
    }
    const bucket = this.buckets.get(key) ?? { tokens: this.rule.capacity, at: now };
    bucket.tokens = this.refilled(bucket, now);
    bucket.at = now;
    this.buckets.set(key, bucket);
    return bucket;
  }

  private refilled(bucket: Bucket, now: number): number {
    const rate = this.rule.capacity / (this.rule.perSeconds * 1000);
    return Math.min(this.rule.capacity, bucket.tokens + (now - bucket.at) * rate);
  }
}

/** Spends from every limiter, or from none and answers 429 with Retry-After. */
export function spend(text: Text, ...charges: [RateLimiter, string, number][]): void {
  const wait = Math.max(0, ...charges.map(([limiter, key, cost]) => limiter.wait(key, cost)));
  if (wait > 0) throw tooMany(text, wait);
  for (const [limiter, key, cost] of charges) limiter.take(key, cost);
}
