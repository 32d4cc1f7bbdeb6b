import type { RequestHandler } from 'express';
import { ErrorText, sendError } from './errors';

/** The desktop host's private origin, plus local development servers in a plain browser. */
export function isAllowedOrigin(origin: string | undefined): boolean {
  if (origin === undefined) return false;
  if (origin === 'https://app.velmora.invalid') return true;
  return /^http:\/\/(localhost|127\.0\.0\.1)(:\d{1,5})?$/.test(origin);
}

const ALLOWED_METHODS = 'GET, POST, PUT, PATCH, DELETE, OPTIONS';
const ALLOWED_HEADERS = 'Authorization, Content-Type, Cache-Control, Pragma, X-Requested-With';

export const cors: RequestHandler = (req, res, next) => {
  const origin = req.headers.origin;
  const preflight = req.method === 'OPTIONS' && req.headers['access-control-request-method'] !== undefined;
  res.vary('Origin');
  if (!isAllowedOrigin(origin)) {
    if (preflight) {
      sendError(res, 403, ErrorText.originNotAllowed);
      return;
    }
    // No CORS headers: a browser keeps the answer from the page. Every call
    // needs a bearer token anyway, so there is no ambient authority to abuse.
    next();
    return;
  }
  res.setHeader('Access-Control-Allow-Origin', origin!);
  if (!preflight) {
    next();
    return;
  }
  res.setHeader('Access-Control-Allow-Methods', ALLOWED_METHODS);
  res.setHeader('Access-Control-Allow-Headers', ALLOWED_HEADERS);
  res.setHeader('Access-Control-Max-Age', '600');
  if (req.headers['access-control-request-private-network'] === 'true') {
    res.setHeader('Access-Control-Allow-Private-Network', 'true');
  }
  res.status(204).end();
};
