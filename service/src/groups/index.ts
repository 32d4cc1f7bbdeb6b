// The groups feature: its routes, realtime handlers, upload audiences, and the lookups other
// features use (`ctx.groupAccess`, see service/README.md "Groups for other features").
import { Router } from 'express';
import type { Feature } from '../feature';
import { errorsWithMessage } from './guards';
import { GROUP_FILE_KIND, groupFileAudience, sweepUnusedUploads } from './files';
import { channelRoutes, groupMessageOrigin } from './routes-channels';
import { homeRoutes } from './routes-home';
import { GROUP_IMAGE_KIND, membershipRoutes } from './routes-membership';
import { structureRoutes } from './routes-structure';
import { groupSocket } from './socket';

export {
  GroupAccess,
  GroupView,
  type ChannelAccessAnswer,
  type ReadableGroupPost,
  type SavedPostsLookup,
} from './access';
export { channelRights, canViewChannel, groupPermissions, highestRank, outranks } from './permissions';

export const groupsFeature: Feature = {
  name: 'groups',
  routes: (ctx) => {
    const router = Router();
    router.use('/api/groups', errorsWithMessage);
    membershipRoutes(ctx, router);
    structureRoutes(ctx, router);
    channelRoutes(ctx, router);
    homeRoutes(ctx, router);
    return router;
  },
  socket: groupSocket,
  setup: (ctx) => {
    // Group images are shown on public lists; group files through what carries them (files.ts).
    ctx.uploads.registerAudience(GROUP_IMAGE_KIND, () => true);
    ctx.uploads.registerAudience(GROUP_FILE_KIND, groupFileAudience(ctx));
    sweepUnusedUploads(ctx);
    ctx.forwards.register('group', (forwarderId, source) => groupMessageOrigin(ctx, forwarderId, source));
  },
};
