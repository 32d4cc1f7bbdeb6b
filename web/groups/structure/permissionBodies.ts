/**
 * What the permission editors send. Only what the user set goes out (an absent flag means
 * "inherited" to the service), except the panel's channel save, which always names `canView`.
 */
import type {
  CategoryMemberOverride,
  CategoryRoleOverride,
  ChannelFlag,
  ChannelOverride,
  GroupRole,
} from '../model';

export type TriState = 'inherit' | 'allow' | 'deny';

export function nextTriState(state: TriState): TriState {
  if (state === 'inherit') return 'allow';
  if (state === 'allow') return 'deny';
  return 'inherit';
}

export function triStateOf(value: boolean | undefined): TriState {
  if (value === true) return 'allow';
  if (value === false) return 'deny';
  return 'inherit';
}

function valueOf(state: TriState): boolean | undefined {
  return state === 'inherit' ? undefined : state === 'allow';
}

/** Per role, the switch values of the panel's channel or category editor. */
export type RoleSwitches = Record<string, Partial<Record<ChannelFlag, TriState>>>;

/**
 * The panel's channel save: one entry per role with a set switch, its set flags, and `canView`
 * always (false where "Görüntüle" was left inherited).
 */
export function channelPermissionsBody(switches: RoleSwitches): ChannelOverride[] {
  const out: ChannelOverride[] = [];
  for (const [roleId, flags] of Object.entries(switches)) {
    const entry: ChannelOverride = { roleId, canView: false };
    let any = false;
    for (const [flagName, state] of Object.entries(flags) as [ChannelFlag, TriState][]) {
      const v = valueOf(state);
      if (v === undefined) continue;
      entry[flagName] = v;
      any = true;
    }
    if (any) out.push(entry);
  }
  return out;
}

/** The panel's category save: {roleId, canView} for each role whose switch is set. */
export function categoryPermissionsBody(
  switches: Record<string, TriState>,
): CategoryRoleOverride[] {
  return Object.entries(switches)
    .filter(([, state]) => state !== 'inherit')
    .map(([roleId, state]) => ({ roleId, canView: state === 'allow' }));
}

/** The switches a channel editor starts with: the stored override, inherited elsewhere. */
export function channelSwitchesOf(
  overrides: readonly ChannelOverride[],
  roles: readonly GroupRole[],
  flags: readonly ChannelFlag[],
): RoleSwitches {
  const out: RoleSwitches = {};
  for (const role of roles) {
    const stored = overrides.find((o) => o.roleId === role._id);
    out[role._id] = Object.fromEntries(flags.map((f) => [f, triStateOf(stored?.[f])]));
  }
  return out;
}

const ROLE_FALLBACK: Record<Exclude<ChannelFlag, 'canView'>, keyof GroupRole['permissions']> = {
  canWrite: 'sendMessages',
  canManageMessages: 'manageMessages',
  canConnect: 'useVoice',
  canSpeak: 'useVoice',
};

/**
 * The two-state value the properties dialog shows for a role: what the role may do there, as the
 * service decides it. View: the channel's override, else the category's, else visible; the other
 * flags need view, then the channel's override, else the role's own flag.
 */
export function shownChannelFlag(
  role: GroupRole,
  stored: ChannelOverride | undefined,
  category: CategoryRoleOverride | undefined,
  flagName: ChannelFlag,
): boolean {
  const canView = stored?.canView ?? category?.canView ?? true;
  if (flagName === 'canView') return canView;
  if (!canView) return false;
  return stored?.[flagName] ?? role.permissions[ROLE_FALLBACK[flagName]] === true;
}

/** The user's flips in the properties dialog, per role. */
export type ChannelEdits = Record<string, Partial<Record<ChannelFlag, boolean>>>;

/**
 * The properties dialog's `permissions`: the stored overrides with only the user's changes
 * applied, so that saving a new description leaves every role's access as it was.
 */
export function channelPropertiesPermissions(
  stored: readonly ChannelOverride[],
  edits: ChannelEdits,
): ChannelOverride[] {
  const out = stored.map((o) => ({ ...o, ...(edits[o.roleId] ?? {}) }));
  for (const [roleId, changes] of Object.entries(edits)) {
    if (Object.keys(changes).length === 0) continue;
    if (!stored.some((o) => o.roleId === roleId)) out.push({ roleId, ...changes });
  }
  return out;
}

/** The category dialog's role list: only roles with a stored or changed value. */
export function categoryPropertiesPermissions(
  stored: readonly CategoryRoleOverride[],
  edits: Record<string, boolean>,
): CategoryRoleOverride[] {
  const out: CategoryRoleOverride[] = stored
    .filter((o) => o.canView !== undefined || edits[o.roleId] !== undefined)
    .map((o) => (edits[o.roleId] !== undefined ? { ...o, canView: edits[o.roleId] } : { ...o }));
  for (const [roleId, canView] of Object.entries(edits)) {
    if (!stored.some((o) => o.roleId === roleId)) out.push({ roleId, canView });
  }
  return out;
}

/** A member override list with one member changed, added or removed (null). */
export function withMemberOverride(
  overrides: readonly CategoryMemberOverride[],
  userId: string,
  canView: boolean | null,
): CategoryMemberOverride[] {
  const rest = overrides.filter((o) => o.userId !== userId);
  return canView === null ? rest : [...rest, { userId, canView }];
}
