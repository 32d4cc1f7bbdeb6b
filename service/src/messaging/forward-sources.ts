import type { ForwardedFrom } from '@velmora/contract';

/** What the service itself vouches for in a forward record: where the message is and who wrote it. */
export type VerifiedOrigin = Omit<ForwardedFrom, 'sourceType' | 'previewText'>;

/**
 * Looks up the forwarded message for a forwarder: null unless that user can read it. `source` is
 * the record as the client sent it (only its ids are read).
 */
export type ForwardVerifier = (forwarderId: string, source: Record<string, unknown>) => VerifiedOrigin | null;

/**
 * Where a forwarded message may come from ("dm"; groups add "group"). A forward names only a
 * message its sender can read, and its author, context and time come from that message, never
 * from the client.
 */
export class ForwardSources {
  private readonly verifiers = new Map<string, ForwardVerifier>();

  register(sourceType: ForwardedFrom['sourceType'], verifier: ForwardVerifier): void {
    if (this.verifiers.has(sourceType)) throw new Error(`forward source ${sourceType} is registered twice`);
    this.verifiers.set(sourceType, verifier);
  }

  verify(sourceType: string, forwarderId: string, source: Record<string, unknown>): VerifiedOrigin | null {
    return this.verifiers.get(sourceType)?.(forwarderId, source) ?? null;
  }
}
