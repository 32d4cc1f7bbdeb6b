import { Router } from 'express';
import type { FriendsAnswer } from '../contract/api';
import type { ServiceContext } from '../context';
import { requireUser } from '../http/middleware';

export function friendRoutes(ctx: ServiceContext): Router {
  const router = Router();

  // Relationships do not exist yet: every list is empty, in the final shape.
  router.get('/api/friends', requireUser(ctx), (_req, res) => {
    const answer: FriendsAnswer = {
      success: true,
      friends: [],
      friendRequestsReceived: [],
      friendRequestsSent: [],
      blockedUsers: [],
    };
    res.json(answer);
  });

  return router;
}
