import { z } from 'zod';
import { FieldError } from './errors';
import { isId, parse, schemaMessage } from './schemas';

// Query and path parameters, each one field: the same schemas and texts as bodies. A parameter
// given twice arrives as a list and is refused.

/**
 * A member of outside input, only when the input itself has it: a name such as "constructor" or
 * "__proto__" never reaches what every object inherits. Lookups by keys that come from outside
 * use this or a Map.
 */
export function own(fields: unknown, name: string): unknown {
  return typeof fields === 'object' && fields !== null && Object.hasOwn(fields, name)
    ? (fields as Record<string, unknown>)[name]
    : undefined;
}

/** A single query parameter as text, taken as it came (not trimmed). */
export function queryText(query: unknown, name: string, max: number): string {
  const schema = z
    .string({
      error: (issue) => schemaMessage(issue.input === undefined ? FieldError.required(name) : FieldError.type(name, 'string')),
    })
    .min(1, schemaMessage(FieldError.required(name)))
    .max(max, schemaMessage(FieldError.tooLong(name, max)));
  return parse(schema, own(query, name));
}

/** A service id, exactly as given (24 lower-case hex digits). */
const exactId = (name: string) => z.custom<string>(isId, schemaMessage(FieldError.invalidId(name)));

export function queryId(query: unknown, name: string): string {
  return parse(exactId(name), queryText(query, name, 100));
}

export function pathId(value: unknown, name: string): string {
  return parse(exactId(name), value);
}

/** An optional query parameter as a whole number within bounds. */
export function queryInteger(query: unknown, name: string, min: number, max: number, fallback: number): number {
  const raw = own(query, name);
  if (raw === undefined || raw === '') return fallback;
  const range = schemaMessage(FieldError.range(name, min, max));
  const schema = z
    .string({ error: range })
    .regex(/^\d{1,6}$/, range)
    .transform(Number)
    .pipe(z.number().min(min, range).max(max, range));
  return parse(schema, raw);
}
