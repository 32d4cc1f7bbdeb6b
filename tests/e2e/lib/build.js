/**
 * Builds the web interface for the tests into build/web-e2e, with the test hooks on and the
 * service origin of the test service. Run once per test run (run.sh); the test files reuse it.
 */
import { pathToFileURL } from 'node:url';
import { buildWeb as build, ensureWebBuild as ensure } from '../../lib/web.js';
import { serviceOrigin, webBuildDir } from './paths.js';

export function buildWeb() {
  build({ origin: serviceOrigin, outDir: webBuildDir });
}

/** Builds unless a build for this service origin is already there. */
export function ensureWebBuild() {
  ensure({ origin: serviceOrigin, outDir: webBuildDir });
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) buildWeb();
