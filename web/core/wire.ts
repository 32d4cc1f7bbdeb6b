/**
 * Narrowing of what arrives from the service. Answers and event payloads are typed by the shared
 * contract, but their values are still checked here before a screen relies on them: `wire<T>`
 * gives the members the contract names (a misspelt or renamed member fails the type check), each
 * as `unknown` until one of the helpers below has narrowed it.
 */
import type { Wire } from '@velmora/contract';

export type { Wire };

export type Json = Record<string, unknown>;

/** An object (not a list); anything else counts as an empty one. */
export function record(value: unknown): Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Json)
    : {};
}

/** An answer or payload of the contract's shape `T`, its members still to be narrowed. */
export function wire<T>(value: unknown): Wire<T> {
  return record(value) as Wire<T>;
}

/** A list; anything else counts as an empty one. */
export function list(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

/** A text, or '' for anything else. */
export function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** A text that is not empty, else undefined. */
export function nonEmptyText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/** An id as text: a text or a finite number; '' for anything else. */
export function idText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

/** The user id as text: `_id`, else `id`; empty when neither is set. */
export function userIdOf(user: { _id?: unknown; id?: unknown } | null | undefined): string {
  return idText(user?._id) || idText(user?.id);
}
