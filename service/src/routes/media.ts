import { Router, type Response } from 'express';
import type { ServiceContext } from '../context';
import { requireUser } from '../http/middleware';
import { queryText } from '../http/validate';
import { contentTypeOf } from '../media/upload-store';

/** Streams a stored upload; the path is confined to the uploads folder by `resolve`. */
export async function sendStoredFile(ctx: ServiceContext, res: Response, stored: string): Promise<void> {
  const file = await ctx.uploads.resolve(stored);
  await new Promise<void>((resolve, reject) => {
    res.sendFile(
      file,
      {
        dotfiles: 'deny',
        headers: {
          'Content-Type': contentTypeOf(file),
          'Cache-Control': 'private, max-age=300',
          // Uploaded bytes are data, never a page of ours.
          'Content-Security-Policy': "default-src 'none'; sandbox",
          'X-Content-Type-Options': 'nosniff',
        },
      },
      (error) => (error ? reject(error) : resolve()),
    );
  });
}

export function mediaRoutes(ctx: ServiceContext): Router {
  const router = Router();

  // The one endpoint for every stored upload (stories, posts, messages, profiles).
  router.get('/api/stories/media', requireUser(ctx), async (req, res) => {
    const fileName = queryText(req.query, 'fileName', 512);
    await sendStoredFile(ctx, res, fileName);
  });

  return router;
}
