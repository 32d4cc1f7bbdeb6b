// Per-user write rates of the group routes, one set per running service so that every route
// module spends from the same budgets.
import type { ServiceContext } from '../context';
import { RateLimiter } from '../http/rate-limit';

export interface GroupWriteLimits {
  /** Posts, comments and stories of the group home, at the feed's rate. */
  posts: RateLimiter;
  /** Bytes of group uploads, at the feed's upload rate. */
  uploadBytes: RateLimiter;
  reactions: RateLimiter;
  /** Groups, channels, categories, roles and invitations created. */
  creates: RateLimiter;
}

const made = new WeakMap<ServiceContext, GroupWriteLimits>();

export function groupWriteLimits(ctx: ServiceContext): GroupWriteLimits {
  let limits = made.get(ctx);
  if (!limits) {
    const perMinute = (capacity: number) => new RateLimiter({ capacity, perSeconds: 60 });
    const { settings } = ctx;
    limits = {
      posts: perMinute(settings.postWritesPerMinute),
      uploadBytes: perMinute(settings.uploadBytesPerMinute),
      reactions: perMinute(settings.reactionsPerMinute),
      creates: perMinute(settings.groupCreatesPerMinute),
    };
    made.set(ctx, limits);
  }
  return limits;
}
