/**
 * Builds the web interface for the tests into build/web-e2e, with the test hooks on and the
 * service origin of the test service. Run once per test run (run.sh); the test files reuse it.
 */
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { serviceOrigin, webBuildDir, webDir } from './paths.js';

const STAMP = '.velmora-e2e-origin';

export function buildWeb() {
  const result = spawnSync('npm', ['run', 'build'], {
    cwd: webDir,
    stdio: 'inherit',
    env: {
      ...process.env,
      VELMORA_SERVICE_ORIGIN: serviceOrigin,
      VELMORA_WEB_OUT_DIR: path.relative(webDir, webBuildDir),
      VELMORA_TEST_HOOKS: '1',
      // Tests reach no outside server: no fallback STUN addresses.
      VELMORA_STUN_SERVERS: '',
    },
  });
  if (result.status !== 0) throw new Error(`web build failed (exit ${result.status})`);
  fs.writeFileSync(path.join(webBuildDir, STAMP), serviceOrigin);
}

/** Builds unless a build for this service origin is already there. */
export function ensureWebBuild() {
  const stamp = path.join(webBuildDir, STAMP);
  if (fs.existsSync(stamp) && fs.readFileSync(stamp, 'utf8') === serviceOrigin) return;
  buildWeb();
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) buildWeb();
