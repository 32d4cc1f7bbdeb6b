// Builds of the web interface for tests: the service origin is baked into a build, so each
// service port has its own build folder.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { buildDir, rootDir } from './util.js';

export const webDir = path.join(rootDir, 'web');
const STAMP = '.velmora-e2e-origin';

/**
 * `npm run build` in web/ for `origin` into `outDir`, with the test hooks
 * (window.__velmoraTest) on unless `testHooks` is false.
 */
export function buildWeb({ origin, outDir, testHooks = true }) {
  const tracker = String(trackerPortFor(portOf(origin)));
  const result = spawnSync('npm', ['run', 'build'], {
    cwd: webDir,
    stdio: 'inherit',
    env: {
      ...process.env,
      VELMORA_SERVICE_ORIGIN: origin,
      VELMORA_WEB_OUT_DIR: path.relative(webDir, outDir),
      VELMORA_TEST_HOOKS: testHooks ? '1' : '',
      // Tests reach no outside server: no fallback STUN addresses, no public torrent trackers.
      VELMORA_STUN_SERVERS: '',
      VELMORA_PUBLIC_TRACKERS: '',
      VELMORA_TRACKER_PORT: tracker,
    },
  });
  if (result.status !== 0) throw new Error(`web build failed (exit ${result.status})`);
  fs.writeFileSync(path.join(outDir, STAMP), stampOf(origin));
}

/** What a build was made for: the service origin and the tracker port that goes with it. */
function stampOf(origin) {
  return `${origin} tracker ${trackerPortFor(portOf(origin))}`;
}

/**
 * The torrent tracker port of a test service: 10000 above the service port, so whoever holds
 * the service port (ports.sh, the host's lock) holds the tracker's too, and a build made for a
 * service port knows its tracker.
 */
export function trackerPortFor(servicePort) {
  return servicePort + 10000;
}

/** Builds unless a build for this origin is already in `outDir`. */
export function ensureWebBuild({ origin, outDir, testHooks = true }) {
  const stamp = path.join(outDir, STAMP);
  if (fs.existsSync(stamp) && fs.readFileSync(stamp, 'utf8') === stampOf(origin)) return;
  buildWeb({ origin, outDir, testHooks });
}

/**
 * The service origin baked into the web build inside the host (build/web): VELMORA_SERVICE_ORIGIN
 * when set (the build read the same variable), else the one loopback origin with a port in
 * the built scripts.
 */
export function builtServiceOrigin(webBuild = path.join(buildDir, 'web')) {
  const fromEnv = process.env.VELMORA_SERVICE_ORIGIN?.trim();
  if (fromEnv) return fromEnv.replace(/\/+$/, '');
  const assets = path.join(webBuild, 'assets');
  if (!fs.existsSync(assets)) throw new Error(`no web build at ${webBuild}: run make host`);
  const found = new Set();
  for (const name of fs.readdirSync(assets).filter((n) => n.endsWith('.js'))) {
    const text = fs.readFileSync(path.join(assets, name), 'utf8');
    for (const m of text.matchAll(/[`"'](https?:\/\/(?:127\.0\.0\.1|localhost):\d+)[`"']/g)) found.add(m[1]);
  }
  if (found.size !== 1) {
    throw new Error(`cannot tell the service origin of ${webBuild} (found ${JSON.stringify([...found])}); set VELMORA_SERVICE_ORIGIN`);
  }
  return [...found][0];
}

/** The port of a loopback origin (the stand-in service listens on 127.0.0.1 only). */
export function portOf(origin) {
  const url = new URL(origin);
  if (!['127.0.0.1', 'localhost'].includes(url.hostname)) {
    throw new Error(`the stand-in service only listens on 127.0.0.1, not on ${origin}`);
  }
  return Number(url.port || (url.protocol === 'https:' ? 443 : 80));
}
