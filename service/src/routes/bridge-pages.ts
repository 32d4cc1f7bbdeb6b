import { randomBytes } from 'node:crypto';
import { Router, type Response } from 'express';
import type { ServiceContext } from '../context';
import { isAllowedOrigin } from '../http/cors';
import { ErrorText, HttpError } from '../http/errors';
import { formBody } from '../http/middleware';
import { parse } from '../http/schemas';
import { signInBody } from './auth';
import { bridgeIdOf, checkPassword, countSignInAttempt, signInAnswer } from './sign-in';

// Sign-in pages opened outside the app: "/auth/desktop-bridge" in the system
// browser (or a window of the app in a plain browser), "/auth" from the QR
// code on a phone. Both complete a bridge id that the app then polls for.

export const DESKTOP_AUTH_MESSAGE = 'velmora-desktop-auth';

function escapeHtml(value: string): string {
  return value.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

/** JSON that is safe inside a <script> element. */
function scriptJson(value: unknown): string {
  return JSON.stringify(value).replace(/</g, '\\u003c').replace(/>/g, '\\u003e').replace(/&/g, '\\u0026');
}

const STYLE = `
  body { font-family: system-ui, sans-serif; background: #0f172a; color: #e2e8f0; display: flex;
         min-height: 100vh; align-items: center; justify-content: center; margin: 0; }
  main { background: #1e293b; padding: 2rem; border-radius: 12px; width: 100%; max-width: 360px; }
  h1 { font-size: 1.4rem; margin: 0 0 1rem; }
  label { display: block; margin: 0.75rem 0 0.25rem; font-size: 0.9rem; }
  input { width: 100%; box-sizing: border-box; padding: 0.6rem; border-radius: 8px; border: 1px solid #334155;
          background: #0f172a; color: inherit; }
  button { margin-top: 1.25rem; width: 100%; padding: 0.7rem; border: 0; border-radius: 8px; background: #2563eb;
           color: white; font-weight: 600; cursor: pointer; }
  .error { background: #7f1d1d; padding: 0.6rem; border-radius: 8px; margin-bottom: 0.5rem; }
`;

function sendPage(res: Response, status: number, title: string, body: string, script?: string): void {
  const nonce = randomBytes(16).toString('base64');
  res
    .status(status)
    .set({
      'Content-Type': 'text/html; charset=utf-8',
      'Cache-Control': 'no-store',
      'Content-Security-Policy':
        `default-src 'none'; style-src 'unsafe-inline'; script-src 'nonce-${nonce}'; ` +
        `form-action 'self'; base-uri 'none'; frame-ancestors 'none'`,
      'Referrer-Policy': 'no-referrer',
    })
    .send(
      `<!doctype html><html lang="en"><head><meta charset="utf-8">` +
        `<meta name="viewport" content="width=device-width, initial-scale=1">` +
        `<title>${escapeHtml(title)}</title><style>${STYLE}</style></head>` +
        `<body><main>${body}</main>${script ? `<script nonce="${nonce}">${script}</script>` : ''}</body></html>`,
    );
}

function sendForm(res: Response, status: number, bridgeId: string, openerOrigin: string, error?: string): void {
  sendPage(
    res,
    status,
    'Velmora sign-in',
    `<h1>Sign in to Velmora</h1>` +
      (error ? `<div class="error" role="alert">${escapeHtml(error)}</div>` : '') +
      `<form method="post" action="/auth/desktop-bridge">` +
      `<input type="hidden" name="bridgeId" value="${escapeHtml(bridgeId)}">` +
      `<input type="hidden" name="openerOrigin" value="${escapeHtml(openerOrigin)}">` +
      `<label for="email">Email</label>` +
      `<input id="email" name="email" type="email" autocomplete="username" required>` +
      `<label for="password">Password</label>` +
      `<input id="password" name="password" type="password" autocomplete="current-password" required>` +
      `<button type="submit">Sign In</button></form>`,
  );
}

function sendMessage(res: Response, status: number, message: string): void {
  sendPage(res, status, 'Velmora sign-in', `<h1>Velmora</h1><p>${escapeHtml(message)}</p>`);
}

function formPage(res: Response, query: Record<string, unknown>): void {
  let bridgeId: string;
  try {
    bridgeId = bridgeIdOf(query.bridgeId);
  } catch {
    sendMessage(res, 400, 'This sign-in link is not valid. Start the sign-in again from the app.');
    return;
  }
  const openerOrigin = typeof query.openerOrigin === 'string' ? query.openerOrigin : '';
  sendForm(res, 200, bridgeId, openerOrigin);
}

export function bridgePageRoutes(ctx: ServiceContext): Router {
  const router = Router();

  router.get('/auth/desktop-bridge', (req, res) => formPage(res, req.query));
  router.get('/auth', (req, res) => formPage(res, req.query));

  router.post('/auth/desktop-bridge', formBody, async (req, res) => {
    const fields = typeof req.body === 'object' && req.body !== null ? (req.body as Record<string, unknown>) : {};
    const rawOrigin = typeof fields.openerOrigin === 'string' ? fields.openerOrigin : '';
    let bridgeId: string;
    try {
      bridgeId = bridgeIdOf(fields.bridgeId);
    } catch {
      sendMessage(res, 400, 'This sign-in link is not valid. Start the sign-in again from the app.');
      return;
    }
    let answer;
    try {
      countSignInAttempt(ctx, req);
      const { email: address, password } = parse(signInBody, fields);
      const user = await checkPassword(ctx, req, address, password);
      const now = Date.now();
      if (!ctx.repositories.bridgeSignIns.complete(bridgeId, user.id, now + ctx.settings.bridgeTtlSeconds * 1000, now)) {
        sendMessage(res, 409, 'This sign-in link has already been used. Start the sign-in again from the app.');
        return;
      }
      // A window opened by the app in a plain browser gets its own session by
      // message, only ever addressed to one of our own origins.
      answer = isAllowedOrigin(rawOrigin) ? await signInAnswer(ctx, user) : null;
    } catch (error) {
      if (!(error instanceof HttpError)) throw error;
      res.set(error.headers);
      sendForm(res, error.status, bridgeId, rawOrigin, error.text === ErrorText.bodyNotObject ? undefined : error.text.en);
      return;
    }
    const script = answer
      ? `(function () {
           var message = ${scriptJson({
             type: DESKTOP_AUTH_MESSAGE,
             payload: { token: answer.token, refreshToken: answer.refreshToken, user: answer.user },
           })};
           try { if (window.opener) window.opener.postMessage(message, ${scriptJson(rawOrigin)}); } catch (e) {}
         })();`
      : undefined;
    sendPage(
      res,
      200,
      'Velmora sign-in',
      `<h1>Signed in</h1><p>You can close this window and return to Velmora.</p>`,
      script,
    );
  });

  return router;
}
