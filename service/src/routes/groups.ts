import { Router } from 'express';
import type { GroupsAnswer } from '@velmora/contract';
import type { ServiceContext } from '../context';
import { requireUser } from '../http/middleware';

export function groupRoutes(ctx: ServiceContext): Router {
  const router = Router();

  // Groups do not exist yet: both lists are empty, in the final shape.
  router.get('/api/groups', requireUser(ctx), (_req, res) => {
    const answer: GroupsAnswer = { success: true, myGroups: [], publicGroups: [] };
    res.json(answer);
  });

  return router;
}
