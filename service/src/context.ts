import type { AccessTokens } from './auth/access-tokens';
import type { GoogleVerifier } from './auth/google';
import type { Sessions } from './auth/sessions';
import type { SignInLimiter } from './auth/sign-in-limiter';
import type { UploadStore } from './media/upload-store';
import type { GroupAccess } from './groups/access';
import type { ForwardSources } from './messaging/forward-sources';
import type { RealtimeHub } from './realtime/hub';
import type { Repositories } from './repositories';
import type { Settings } from './settings';
import type { PrivacyRules } from './social/visibility';

/** What every route module and socket handler is given. */
export interface ServiceContext {
  settings: Settings;
  repositories: Repositories;
  accessTokens: AccessTokens;
  sessions: Sessions;
  signInLimiter: SignInLimiter;
  /** Null when no Google client id is configured. */
  google: GoogleVerifier | null;
  uploads: UploadStore;
  realtime: RealtimeHub;
  /** Who may see whose presence, last-seen time and read marks. */
  privacy: PrivacyRules;
  /** Where forwarded messages may come from, and who wrote them. */
  forwards: ForwardSources;
  /** Group membership and permissions, for every feature that acts inside groups. */
  groupAccess: GroupAccess;
}

/**
 * State a feature keeps per running service (tests run several services in one process): the
 * returned function makes it on first use and hands back the same one afterwards.
 */
export function perService<T>(make: () => T): (ctx: ServiceContext) => T {
  const made = new WeakMap<ServiceContext, T>();
  return (ctx) => {
    let value = made.get(ctx);
    if (value === undefined) made.set(ctx, (value = make()));
    return value;
  };
}
