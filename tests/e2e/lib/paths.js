import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const e2eDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const rootDir = path.resolve(e2eDir, '../..');
export const webDir = path.join(rootDir, 'web');
export const serviceDir = path.join(rootDir, 'service');
export const artifactsDir = path.join(rootDir, 'build', 'artifacts', 'e2e');

export const DEFAULT_SERVICE_PORT = 5099;
/**
 * The service port the test build is made for (the origin is baked into the build). run.sh
 * claims a port no other run on this machine holds (VELMORA_E2E_PORT when set, else the first
 * free one from 5099 up); the build folder follows the port.
 */
export const servicePort = Number(process.env.VELMORA_E2E_PORT || DEFAULT_SERVICE_PORT);
export const serviceOrigin = `http://127.0.0.1:${servicePort}`;
export const webBuildDir = path.join(
  rootDir,
  'build',
  servicePort === DEFAULT_SERVICE_PORT ? 'web-e2e' : `web-e2e-${servicePort}`,
);
