import { ErrorText, FieldError, HttpError } from './errors';

// Checks for request input. Each throws an HttpError(400) with a fixed text, so
// handlers read as a list of the fields they accept.

export type Fields = Record<string, unknown>;

/**
 * A member of outside input, only when the input itself has it: a name such as "constructor" or
 * "__proto__" never reaches what every object inherits. Lookups by keys that come from outside
 * use this or a Map.
 */
export function own(fields: unknown, name: string): unknown {
  return typeof fields === 'object' && fields !== null && Object.hasOwn(fields, name)
    ? (fields as Fields)[name]
    : undefined;
}

export function objectBody(body: unknown): Fields {
  if (typeof body !== 'object' || body === null || Array.isArray(body)) {
    throw new HttpError(400, ErrorText.bodyNotObject);
  }
  return body as Fields;
}

interface TextRule {
  min?: number;
  max: number;
  /** Trim surrounding white space before checking (default true). */
  trim?: boolean;
}

export function text(fields: Fields, name: string, rule: TextRule): string {
  const raw = own(fields, name);
  if (raw === undefined || raw === null) throw new HttpError(400, FieldError.required(name));
  if (typeof raw !== 'string') throw new HttpError(400, FieldError.type(name, 'string'));
  const value = rule.trim === false ? raw : raw.trim();
  const min = rule.min ?? 1;
  if (value.length === 0) throw new HttpError(400, FieldError.required(name));
  if (value.length < min) throw new HttpError(400, FieldError.tooShort(name, min));
  if (value.length > rule.max) throw new HttpError(400, FieldError.tooLong(name, rule.max));
  return value;
}

// C0 and C1 controls, line and paragraph separators, and the bidirectional embeddings,
// overrides and isolates that make a name read differently from what it is.
const UNSAFE_IN_NAMES = /[\p{Cc}\u2028\u2029\u202A-\u202E\u2066-\u2069]/u;

/** A name others see (a user's, a device's): text that refuses control and direction characters. */
export function displayName(fields: Fields, name: string, rule: TextRule): string {
  const value = text(fields, name, rule);
  if (UNSAFE_IN_NAMES.test(value)) throw new HttpError(400, FieldError.unsafeCharacters(name));
  return value;
}

/** The same characters removed, for names that come from elsewhere (a Google account). */
export function withoutUnsafeCharacters(value: string): string {
  return value.replace(new RegExp(UNSAFE_IN_NAMES.source, 'gu'), '');
}

export function optionalText(fields: Fields, name: string, rule: TextRule): string | null {
  const raw = own(fields, name);
  if (raw === undefined || raw === null || raw === '') return null;
  return text(fields, name, rule);
}

export function oneOf<T extends string>(fields: Fields, name: string, values: readonly T[]): T {
  const value = text(fields, name, { max: 100 });
  if (!(values as readonly string[]).includes(value)) throw new HttpError(400, FieldError.oneOf(name, values));
  return value as T;
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** E-mail addresses are compared trimmed and in lower case. */
export function email(fields: Fields, name = 'email'): string {
  const value = text(fields, name, { max: 254 }).toLowerCase();
  if (!EMAIL.test(value)) throw new HttpError(400, FieldError.invalidEmail());
  return value;
}

/** A single query parameter as text (repeated parameters are refused). */
export function queryText(query: unknown, name: string, max: number): string {
  const raw = own(query, name);
  if (raw === undefined || raw === '') throw new HttpError(400, FieldError.required(name));
  if (typeof raw !== 'string') throw new HttpError(400, FieldError.type(name, 'string'));
  if (raw.length > max) throw new HttpError(400, FieldError.tooLong(name, max));
  return raw;
}

const ID = /^[0-9a-f]{24}$/;

export function isId(value: unknown): value is string {
  return typeof value === 'string' && ID.test(value);
}

/** A service id (24 lower-case hex digits); anything else is refused before it reaches a query. */
export function id(fields: Fields, name: string): string {
  const value = text(fields, name, { max: 100 });
  if (!ID.test(value)) throw new HttpError(400, FieldError.invalidId(name));
  return value;
}

export function queryId(query: unknown, name: string): string {
  const value = queryText(query, name, 100);
  if (!ID.test(value)) throw new HttpError(400, FieldError.invalidId(name));
  return value;
}

export function pathId(value: unknown, name: string): string {
  if (!isId(value)) throw new HttpError(400, FieldError.invalidId(name));
  return value;
}

export function optionalBoolean(fields: Fields, name: string): boolean | undefined {
  const raw = own(fields, name);
  if (raw === undefined || raw === null) return undefined;
  if (typeof raw !== 'boolean') throw new HttpError(400, FieldError.type(name, 'boolean'));
  return raw;
}

/** An optional query parameter as a whole number within bounds. */
export function queryInteger(query: unknown, name: string, min: number, max: number, fallback: number): number {
  const raw = own(query, name);
  if (raw === undefined || raw === '') return fallback;
  if (typeof raw !== 'string' || !/^\d{1,6}$/.test(raw)) throw new HttpError(400, FieldError.range(name, min, max));
  const value = Number(raw);
  if (value < min || value > max) throw new HttpError(400, FieldError.range(name, min, max));
  return value;
}
