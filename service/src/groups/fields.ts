// Input fields of the group routes, in the service's schema style: each refusal is one of the
// fixed texts, in the language of the route.
import { z } from 'zod';
import {
  CHANNEL_OVERRIDE_FLAGS,
  GROUP_PERMISSION_FLAGS,
  type CategoryMemberOverride,
  type CategoryRoleOverride,
  type ChannelPermissionOverride,
  type GroupRolePermissions,
} from '@velmora/contract';
import { FieldError } from '../http/errors';
import { idField, schemaMessage } from '../http/schemas';

export const MAX_OVERRIDES = 200;

export function integerField(name: string, min: number, max: number) {
  const range = schemaMessage(FieldError.range(name, min, max));
  return z.number({ error: range }).int(range).min(min, range).max(max, range);
}

/** A text that may be empty (a description being cleared), trimmed, within a length. */
export function freeTextField(name: string, max: number) {
  return z
    .string({ error: schemaMessage(FieldError.type(name, 'string')) })
    .trim()
    .max(max, schemaMessage(FieldError.tooLong(name, max)));
}

export function booleanField(name: string) {
  return z.boolean({
    error: (issue) =>
      schemaMessage(issue.input === undefined ? FieldError.required(name) : FieldError.type(name, 'boolean')),
  });
}

export function colorField(name: string) {
  return z
    .string({ error: schemaMessage(FieldError.type(name, 'string')) })
    .regex(/^#[0-9A-Fa-f]{6}$/, schemaMessage(FieldError.invalidFormat(name)));
}

function listOf<T extends z.ZodType>(name: string, entry: T, max: number) {
  return z
    .array(entry, { error: schemaMessage(FieldError.type(name, 'list')) })
    .max(max, schemaMessage(FieldError.tooMany(name, max)));
}

/** Role flags: only known flags, each a boolean; a flag left out is not granted. */
export function rolePermissionsField(name: string) {
  const shape = Object.fromEntries(GROUP_PERMISSION_FLAGS.map((flag) => [flag, booleanField(flag).optional()]));
  return z
    .strictObject(shape, {
      error: (issue) =>
        schemaMessage(
          issue.code === 'unrecognized_keys'
            ? FieldError.unknownMember(String((issue as { keys?: string[] }).keys?.[0] ?? name))
            : FieldError.type(name, 'object'),
        ),
    })
    .transform((value) => value as GroupRolePermissions);
}

/** Channel overrides: each flag true, false or left out (inherited), which stays left out. */
export function channelOverridesField(name: string) {
  const flags = Object.fromEntries(CHANNEL_OVERRIDE_FLAGS.map((flag) => [flag, booleanField(flag).nullish()]));
  const entry = z.object(
    { roleId: idField('roleId'), ...flags },
    { error: schemaMessage(FieldError.type(name, 'object')) },
  );
  return listOf(name, entry, MAX_OVERRIDES).transform((entries) =>
    entries.map((raw) => {
      const override: ChannelPermissionOverride = { roleId: raw.roleId as string };
      for (const flag of CHANNEL_OVERRIDE_FLAGS) {
        const value = (raw as Record<string, unknown>)[flag];
        if (typeof value === 'boolean') override[flag] = value;
      }
      return override;
    }),
  );
}

export function categoryOverridesField(name: string) {
  const entry = z.object(
    { roleId: idField('roleId'), canView: booleanField('canView') },
    { error: schemaMessage(FieldError.type(name, 'object')) },
  );
  return listOf(name, entry, MAX_OVERRIDES).transform((entries): CategoryRoleOverride[] =>
    entries.map(({ roleId, canView }) => ({ roleId, canView })),
  );
}

export function memberOverridesField(name: string) {
  const entry = z.object(
    { userId: idField('userId'), canView: booleanField('canView') },
    { error: schemaMessage(FieldError.type(name, 'object')) },
  );
  return listOf(name, entry, MAX_OVERRIDES).transform((entries): CategoryMemberOverride[] =>
    entries.map(({ userId, canView }) => ({ userId, canView })),
  );
}

/** One entry per key, the last one given winning. */
export function lastPerKey<T>(entries: T[], key: (entry: T) => string): T[] {
  return [...new Map(entries.map((entry) => [key(entry), entry])).values()];
}
