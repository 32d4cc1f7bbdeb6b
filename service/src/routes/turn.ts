import { Router } from 'express';
import type { TurnAnswer } from '@velmora/contract';
import type { ServiceContext } from '../context';
import { requireUser } from '../http/middleware';

export function turnRoutes(ctx: ServiceContext): Router {
  const router = Router();

  // Empty unless configured: the client then uses its own fallback list.
  router.get('/api/turn', requireUser(ctx), (_req, res) => {
    const answer: TurnAnswer = { iceServers: ctx.settings.iceServers };
    res.json(answer);
  });

  return router;
}
