import { Router } from 'express';
import type { TurnAnswer } from '@velmora/contract';
import type { ServiceContext } from '../context';
import { requireUser } from '../http/middleware';

export function turnRoutes(ctx: ServiceContext): Router {
  const router = Router();

  // Peers here share one machine or network: no STUN or relay server is
  // offered, and the client falls back to host candidates.
  router.get('/api/turn', requireUser(ctx), (_req, res) => {
    const answer: TurnAnswer = { iceServers: [] };
    res.json(answer);
  });

  return router;
}
