import type { IceCandidateShape, SessionDescriptionShape } from '@velmora/contract';
import { z } from 'zod';

/** A service id: 24 lower-case hex digits. */
export const idSchema = z.string().regex(/^[0-9a-f]{24}$/);

// Descriptions grow with every track and codec; a call or room with camera and screen stays far
// below this.
const MAX_MEDIA_SDP = 200_000;

/** A media connection's offer or answer, as calls and voice rooms relay them. */
export const sessionDescriptionSchema = z.object({
  type: z.enum(['offer', 'answer']),
  sdp: z.string().max(MAX_MEDIA_SDP),
}) satisfies z.ZodType<SessionDescriptionShape>;

/** One ICE candidate as browsers serialise it. */
export const iceCandidateSchema = z.object({
  candidate: z.string().max(2000),
  sdpMid: z.string().max(64).nullable().optional(),
  sdpMLineIndex: z.number().int().min(0).max(1024).nullable().optional(),
}) satisfies z.ZodType<IceCandidateShape>;

/** The same with the fragment naming the ICE credentials, for relays that keep it. */
export const iceCandidateWithFragmentSchema = iceCandidateSchema.extend({
  usernameFragment: z.string().max(256).nullable().optional(),
});

/**
 * The payload of a client event when it has the shape its schema describes; anything else is
 * dropped (events have no error answer). Schemas are written against the contract's payload
 * types (`satisfies z.ZodType<...>`), so a renamed member fails the type check.
 */
export function parsePayload<T>(schema: z.ZodType<T>, payload: unknown): T | null {
  const result = schema.safeParse(payload);
  return result.success ? result.data : null;
}
