import fs from 'node:fs';
import path from 'node:path';
import { Router } from 'express';
import type { ServiceContext } from '../context';
import { ErrorText, HttpError } from '../http/errors';

/** The desktop update manifest, published by dropping a file into the data folder. */
export function updateRoutes(ctx: ServiceContext): Router {
  const router = Router();
  const manifest = path.join(ctx.settings.dataDir, 'downloads', 'ostra', 'latest.json');

  router.get('/downloads/ostra/latest.json', async (_req, res) => {
    let content: string;
    try {
      content = await fs.promises.readFile(manifest, 'utf8');
    } catch {
      throw new HttpError(404, ErrorText.notFound);
    }
    let parsed: unknown;
    try {
      parsed = JSON.parse(content);
    } catch {
      throw new HttpError(503, ErrorText.manifestUnavailable);
    }
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
      throw new HttpError(503, ErrorText.manifestUnavailable);
    }
    res.set('Cache-Control', 'no-cache').json(parsed);
  });

  return router;
}
