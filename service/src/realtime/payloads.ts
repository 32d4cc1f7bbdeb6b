import { z } from 'zod';

/** A service id: 24 lower-case hex digits. */
export const idSchema = z.string().regex(/^[0-9a-f]{24}$/);

/**
 * The payload of a client event when it has the shape its schema describes; anything else is
 * dropped (events have no error answer). Schemas are written against the contract's payload
 * types (`satisfies z.ZodType<...>`), so a renamed member fails the type check.
 */
export function parsePayload<T>(schema: z.ZodType<T>, payload: unknown): T | null {
  const result = schema.safeParse(payload);
  return result.success ? result.data : null;
}
