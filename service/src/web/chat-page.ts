import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { INVITE_CODE_PATTERN } from '@velmora/contract';
import { Router, type Response } from 'express';
import type { ServiceContext } from '../context';

/** Where the web interface is served, so an invitation link opens in any browser. */
export const CHAT_PATH = '/chat';

const TYPES: Record<string, string> = {
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.mp3': 'audio/mpeg',
  '.wav': 'audio/wav',
  '.json': 'application/json',
  '.woff2': 'font/woff2',
};

const GOOGLE_SIGN_IN = 'https://accounts.google.com';

/**
 * The page's policy: scripts and styles of our own origin only (the first-paint style by its
 * per-response nonce), the service itself for requests and the realtime connection.
 */
export function chatPagePolicy(styleNonce: string, googleSignIn: boolean): string {
  const google = googleSignIn ? ` ${GOOGLE_SIGN_IN}/gsi/` : '';
  return [
    "default-src 'self'",
    `script-src 'self'${google}`,
    `style-src 'self' 'nonce-${styleNonce}'${google}`,
    `frame-src${google || " 'none'"}`,
    "img-src 'self' data: blob: https:",
    `connect-src 'self' ws: wss:${google}`,
    "media-src 'self' blob: data:",
    "font-src 'self' data:",
    "object-src 'none'",
    "base-uri 'self'",
    "frame-ancestors 'none'",
    "form-action 'self'",
  ].join('; ');
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

/** A plain page for what the interface cannot show: no build here, a malformed link. */
function sendNotice(res: Response, status: number, title: string, body: string): void {
  res
    .status(status)
    .set({
      'Content-Type': 'text/html; charset=utf-8',
      'Content-Security-Policy': "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'",
    })
    .send(
      `<!doctype html><html lang="tr"><head><meta charset="utf-8"><title>Velmora</title>` +
        `<style>body{font-family:sans-serif;background:#0b1120;color:#e5e7eb;display:flex;` +
        `align-items:center;justify-content:center;min-height:100vh;margin:0}main{max-width:32rem;padding:2rem}</style>` +
        `</head><body><main><h1>${escapeHtml(title)}</h1><p>${escapeHtml(body)}</p></main></body></html>`,
    );
}

/**
 * The web build under "/chat": its start page with the base moved to "/chat/" (the build's asset
 * paths are relative to the base) and a fresh style nonce, and its files below "/chat/".
 * The folder is the checkout's own web build unless VELMORA_WEB_DIR names another.
 */
export function chatPageRoutes(ctx: ServiceContext): Router {
  const router = Router();
  const root = path.resolve(ctx.settings.webDir);

  const startPage = (res: Response, invite: string | undefined) => {
    if (invite !== undefined && !INVITE_CODE_PATTERN.test(invite)) {
      sendNotice(res, 400, 'Geçersiz davet linki', 'Bu davet linki bozuk. Davet edenden yeni bir link isteyin.');
      return;
    }
    let html: string;
    try {
      html = fs.readFileSync(path.join(root, 'index.html'), 'utf8');
    } catch {
      sendNotice(
        res,
        503,
        'Web arayüzü bulunamadı',
        'Bu sunucuda web arayüzünün derlenmiş hali yok. web/ klasöründe "npm run build" çalıştırın ' +
          'ya da VELMORA_WEB_DIR ile derlemenin klasörünü gösterin.',
      );
      return;
    }
    const nonce = randomBytes(16).toString('base64');
    const page = html
      .replace(/<base href="\/"\s*\/?>/, `<base href="${CHAT_PATH}/" />`)
      .replaceAll('__OSTRA_STYLE_NONCE__', nonce);
    res
      .status(200)
      .set({
        'Content-Type': 'text/html; charset=utf-8',
        'Content-Security-Policy': chatPagePolicy(nonce, ctx.settings.googleClientId !== null),
        'Referrer-Policy': 'no-referrer',
      })
      .send(page);
  };

  router.get(CHAT_PATH, (req, res) => {
    const raw = req.query.invite;
    if (Array.isArray(raw) || (raw !== undefined && typeof raw !== 'string')) {
      sendNotice(res, 400, 'Geçersiz davet linki', 'Bu davet linki bozuk. Davet edenden yeni bir link isteyin.');
      return;
    }
    startPage(res, raw);
  });

  // Files of the build only: a known type, inside the folder, no page and no hidden file.
  router.get(`${CHAT_PATH}/*file`, (req, res, next) => {
    const relative = req.path.slice(CHAT_PATH.length + 1);
    const type = TYPES[path.extname(relative).toLowerCase()];
    const file = path.resolve(root, relative);
    if (!type || !file.startsWith(root + path.sep) || relative.split('/').some((part) => part.startsWith('.'))) {
      next();
      return;
    }
    fs.stat(file, (error, stat) => {
      if (error || !stat.isFile()) {
        next();
        return;
      }
      res.status(200).set({ 'Content-Type': type, 'Content-Length': String(stat.size) });
      fs.createReadStream(file).on('error', () => res.destroy()).pipe(res);
    });
  });

  return router;
}
