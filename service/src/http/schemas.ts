import { z } from 'zod';
import { ErrorText, FieldError, HttpError, type Text } from './errors';

// Input schemas: every body and query the service accepts is described by a small zod schema
// built from these fields. Each field answers with the service's fixed error texts, so a refused
// request reads the same whichever field was wrong, in the language of its route. Schemas of
// bodies the web interface sends are written against the contract's request types
// (`satisfies z.ZodType<...>`).

export interface TextRule {
  min?: number;
  max: number;
  /** Trim surrounding white space before checking (default true). */
  trim?: boolean;
}

// A schema's message is one string, an error text is a pair: the pair is kept here under the
// string the schema carries, and `parse` turns that string back into the pair. Texts are built
// from the service's own field names, so this holds one entry per distinct text.
const TEXTS = new Map<string, Text>();

/** An error text in the form a schema's message takes. */
export function schemaMessage(text: Text): string {
  const key = JSON.stringify([text.tr, text.en]);
  if (!TEXTS.has(key)) TEXTS.set(key, text);
  return key;
}

const ID = /^[0-9a-f]{24}$/;
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
// C0 and C1 controls, line and paragraph separators, and the bidirectional embeddings,
// overrides and isolates that make a name read differently from what it is.
const UNSAFE_IN_NAMES = /[\p{Cc}\u2028\u2029\u202A-\u202E\u2066-\u2069]/u;

function typed(name: string, type: 'string' | 'boolean') {
  return (issue: { input?: unknown }) =>
    schemaMessage(issue.input === undefined || issue.input === null ? FieldError.required(name) : FieldError.type(name, type));
}

/** A required text: trimmed (unless `trim: false`), not empty, within the length bounds. */
export function textField(name: string, rule: TextRule) {
  const base = z.string({ error: typed(name, 'string') });
  const trimmed = rule.trim === false ? base : base.trim();
  const min = rule.min ?? 1;
  return trimmed
    .min(1, schemaMessage(FieldError.required(name)))
    .min(min, schemaMessage(FieldError.tooShort(name, min)))
    .max(rule.max, schemaMessage(FieldError.tooLong(name, rule.max)));
}

/** An optional text: absent, null or "" give null; anything else follows `textField`. */
export function optionalTextField(name: string, rule: TextRule) {
  return z
    .preprocess((value) => (value === '' || value === null ? undefined : value), textField(name, rule).optional())
    .transform((value) => value ?? null);
}

/**
 * A name or title others see (a user's, a device's, a group's, a file's): a text that refuses
 * control and direction characters.
 */
export function displayNameField(name: string, rule: TextRule) {
  return textField(name, rule).refine((value) => !UNSAFE_IN_NAMES.test(value), schemaMessage(FieldError.unsafeCharacters(name)));
}

/** The same rule for a name that may be left out: absent, null or "" give null. */
export function optionalDisplayNameField(name: string, rule: TextRule) {
  return z
    .preprocess((value) => (value === '' || value === null ? undefined : value), displayNameField(name, rule).optional())
    .transform((value) => value ?? null);
}

const GRAPHEMES = new Intl.Segmenter('und', { granularity: 'grapheme' });
// One emoji: a flag pair, a keycap, or pictographs joined by ZWJ, each with an optional variation
// selector or skin tone, and tag characters (subdivision flags). Digits and letters, which are
// "Emoji" in Unicode's wider sense, are not pictographs and stay text.
const PICTOGRAPH = String.raw`\p{Extended_Pictographic}(?:\uFE0F|\p{Emoji_Modifier})?[\u{E0020}-\u{E007F}]*`;
const ONE_EMOJI = new RegExp(
  String.raw`^(?:\p{Regional_Indicator}{2}|[#*0-9]\uFE0F?\u20E3|${PICTOGRAPH}(?:\u200D${PICTOGRAPH})*)$`,
  'u',
);

/** Whether the text is exactly one emoji (one grapheme cluster that is an emoji sequence). */
export function isSingleEmoji(value: string): boolean {
  return value.length <= 64 && ONE_EMOJI.test(value) && [...GRAPHEMES.segment(value)].length === 1;
}

/** A reaction: one emoji, never text or markup. */
export function emojiField(name: string) {
  return z
    .string({ error: typed(name, 'string') })
    .refine(isSingleEmoji, schemaMessage(ErrorText.notAnEmoji));
}

/** The same characters removed, for names that come from elsewhere (a Google account). */
export function withoutUnsafeCharacters(value: string): string {
  return value.replace(new RegExp(UNSAFE_IN_NAMES.source, 'gu'), '');
}

/** One of a fixed set of texts (checked after trimming). */
export function oneOfField<T extends string>(name: string, values: readonly [T, ...T[]]) {
  return textField(name, { max: 100 }).pipe(z.enum(values, { error: schemaMessage(FieldError.oneOf(name, values)) }));
}

/** E-mail addresses are compared trimmed and in lower case. */
export function emailField(name = 'email') {
  return textField(name, { max: 254 })
    .transform((value) => value.toLowerCase())
    .pipe(z.string().regex(EMAIL, schemaMessage(FieldError.invalidEmail())));
}

/** A service id (24 lower-case hex digits); anything else is refused before it reaches a query. */
export function idField(name: string) {
  return textField(name, { max: 100 }).pipe(z.string().regex(ID, schemaMessage(FieldError.invalidId(name))));
}

export function optionalBooleanField(name: string) {
  return z
    .boolean({ error: typed(name, 'boolean') })
    .nullish()
    .transform((value) => value ?? undefined);
}

/** A JSON object body with the given members; other members are ignored. */
export function body<Shape extends z.ZodRawShape>(shape: Shape) {
  return z.object(shape, { error: schemaMessage(ErrorText.bodyNotObject) });
}

/** The input as its schema describes it, or a 400 with the first fault's text. */
export function parse<T>(schema: z.ZodType<T>, input: unknown): T {
  const result = schema.safeParse(input);
  if (!result.success) {
    const message = result.error.issues[0]?.message;
    throw new HttpError(400, (message !== undefined ? TEXTS.get(message) : undefined) ?? ErrorText.badRequest);
  }
  return result.data;
}

export function isId(value: unknown): value is string {
  return typeof value === 'string' && ID.test(value);
}
