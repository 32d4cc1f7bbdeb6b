import { Router, type Response } from 'express';
import type { ServiceContext } from '../context';
import { currentUser, requireUser } from '../http/middleware';
import { queryText } from '../http/validate';
import { contentTypeOf } from '../media/upload-store';

/**
 * Streams a stored upload to a viewer its record admits; the path is confined to the uploads
 * folder. A failure before the first byte (a range the file cannot satisfy) reaches the error
 * handler, which answers it as JSON without the file's headers.
 */
export async function sendStoredFile(ctx: ServiceContext, res: Response, viewerId: string, stored: string): Promise<void> {
  const file = await ctx.uploads.open(viewerId, stored);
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

  // The one endpoint for every stored upload (stories, posts, messages, profiles); who may see
  // which is decided by each upload's record (UploadStore.registerAudience / registerReferences).
  router.get('/api/stories/media', requireUser(ctx), async (req, res) => {
    const fileName = queryText(req.query, 'fileName', 512);
    await sendStoredFile(ctx, res, currentUser(res).id, fileName);
  });

  return router;
}
