// Small pieces every launcher needs: folders, free ports, waiting on a condition.
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const rootDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const buildDir = path.resolve(rootDir, process.env.BUILD ?? 'build');
export const artifactsDir = path.join(buildDir, 'artifacts');

/** A port nobody listens on right now (the system's choice). */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Whether something accepts connections on 127.0.0.1:port. */
export function portTaken(port) {
  return new Promise((resolve) => {
    const probe = net.connect({ port, host: '127.0.0.1' });
    probe.once('connect', () => {
      probe.destroy();
      resolve(true);
    });
    probe.once('error', () => resolve(false));
  });
}

/**
 * Polls `check` (may be async; a truthy result ends the wait and is returned) every 100 ms.
 * Errors thrown by `check` count as "not yet" and are reported on time-out.
 */
export async function waitFor(check, { timeoutMs = 30000, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * A fresh private folder (mode 0700) for one run, under VELMORA_TEST_TMP when the suite set
 * one (so the suite removes it), else under the system's temporary folder.
 */
export function privateDir(label) {
  const base = process.env.VELMORA_TEST_TMP ?? os.tmpdir();
  const dir = fs.mkdtempSync(path.join(base, `velmora-${label}-`));
  fs.chmodSync(dir, 0o700);
  return dir;
}

/**
 * Removes a private folder. A browser's helper processes can still write into its profile for a
 * moment after the browser itself exited, so a folder that fills up again is retried. Clean-up
 * never fails a test (nor skips the clean-up after it): what is left lies under the suite's
 * temporary folder, which the suite removes at the end.
 */
export function removePrivateDir(dir) {
  try {
    fs.rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  } catch (error) {
    console.warn(`warning: could not remove ${dir}: ${error.message}`);
  }
}

/** A file name made of `text`, safe on any file system. */
export function safeName(text) {
  return String(text).replace(/[^a-zA-Z0-9._-]+/g, '_').slice(0, 100);
}
