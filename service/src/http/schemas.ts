import { z } from 'zod';
import { ErrorText, FieldError, HttpError } from './errors';

// Input schemas: every body and query the service accepts is described by a small zod schema
// built from these fields. Each field answers with the service's fixed error texts, so a refused
// request reads the same whichever field was wrong. Schemas of bodies the web interface sends are
// written against the contract's request types (`satisfies z.ZodType<...>`).

export interface TextRule {
  min?: number;
  max: number;
  /** Trim surrounding white space before checking (default true). */
  trim?: boolean;
}

const ID = /^[0-9a-f]{24}$/;
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

function typed(name: string, type: 'string' | 'boolean' | 'number') {
  return (issue: { input?: unknown }) =>
    issue.input === undefined || issue.input === null ? FieldError.required(name) : FieldError.type(name, type);
}

/** A required text: trimmed (unless `trim: false`), not empty, within the length bounds. */
export function textField(name: string, rule: TextRule) {
  const base = z.string({ error: typed(name, 'string') });
  const trimmed = rule.trim === false ? base : base.trim();
  const min = rule.min ?? 1;
  return trimmed
    .min(1, FieldError.required(name))
    .min(min, FieldError.tooShort(name, min))
    .max(rule.max, FieldError.tooLong(name, rule.max));
}

/** An optional text: absent, null or "" give null; anything else follows `textField`. */
export function optionalTextField(name: string, rule: TextRule) {
  return z
    .preprocess((value) => (value === '' || value === null ? undefined : value), textField(name, rule).optional())
    .transform((value) => value ?? null);
}

/** One of a fixed set of texts (checked after trimming). */
export function oneOfField<T extends string>(name: string, values: readonly [T, ...T[]]) {
  return textField(name, { max: 100 }).pipe(z.enum(values, { error: FieldError.oneOf(name, values) }));
}

/** E-mail addresses are compared trimmed and in lower case. */
export function emailField(name = 'email') {
  return textField(name, { max: 254 })
    .transform((value) => value.toLowerCase())
    .pipe(z.string().regex(EMAIL, FieldError.invalidEmail()));
}

/** A service id (24 lower-case hex digits); anything else is refused before it reaches a query. */
export function idField(name: string) {
  return textField(name, { max: 100 }).pipe(z.string().regex(ID, FieldError.invalidId(name)));
}

export function optionalBooleanField(name: string) {
  return z
    .boolean({ error: typed(name, 'boolean') })
    .nullish()
    .transform((value) => value ?? undefined);
}

/** A JSON object body with the given members; other members are ignored. */
export function body<Shape extends z.ZodRawShape>(shape: Shape) {
  return z.object(shape, { error: ErrorText.bodyNotObject });
}

/** The input as its schema describes it, or a 400 with the first fault's text. */
export function parse<T>(schema: z.ZodType<T>, input: unknown): T {
  const result = schema.safeParse(input);
  if (!result.success) throw new HttpError(400, result.error.issues[0]?.message ?? ErrorText.bodyNotObject);
  return result.data;
}

export function isId(value: unknown): value is string {
  return typeof value === 'string' && ID.test(value);
}
