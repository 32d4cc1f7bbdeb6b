/**
 * End-to-end harness: the real service, the built web interface on a static server, and
 * Chromium. One environment per test file:
 *
 *   const env = await startE2E({ accessTokenTtl: 900 });
 *   after(() => env.close());
 *   test('…', env.wrap(async () => { const user = await env.newUser(); … }));
 *
 * `env.wrap` saves screenshots, page consoles and the service log into
 * build/artifacts/e2e/<test name>/ when the test fails.
 */
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, test } from 'node:test';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_FLAGS } from '../../lib/chromium.js';
import { ensureWebBuild } from './build.js';
import { hostStandInScript } from './hostStandIn.js';
import { artifactsDir, serviceOrigin, servicePort, webBuildDir } from './paths.js';
import { ServiceProcess } from './service.js';
import { startStaticServer } from './staticServer.js';

export { CHROMIUM, CHROMIUM_FLAGS };

/** Upper bound for any single wait on the interface. */
export const UI_TIMEOUT_MS = 30_000;

/** A 1×1 PNG, a valid profile picture. */
export const TINY_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

/** Polls `check()` (e.g. a REST call) until it holds; fails after UI_TIMEOUT_MS. */
export async function eventually(check, what) {
  const deadline = Date.now() + UI_TIMEOUT_MS;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

let counter = 0;

/** Fresh account details, unique within the run. */
export function newAccount(prefix = 'user') {
  counter += 1;
  const tag = `${prefix}${counter}-${randomBytes(3).toString('hex')}`;
  return { name: `E2E ${tag}`, email: `${tag}@example.com`, password: `pw-${tag}-secret` };
}

function safeName(text) {
  return text.replace(/[^a-zA-Z0-9._-]+/g, '_').slice(0, 100);
}

/**
 * @param {{accessTokenTtl?: number, serviceEnv?: Record<string, string>, chromiumArgs?: string[]}} [options]
 *   `chromiumArgs`: switches added to the browser's for this file.
 */
export async function startE2E(options = {}) {
  ensureWebBuild();
  const service = new ServiceProcess({
    port: servicePort,
    accessTokenTtl: options.accessTokenTtl ?? 900,
    // The service also serves this build under "/chat", where invitation links lead.
    env: { VELMORA_WEB_DIR: webBuildDir, ...options.serviceEnv },
    label: 'e2e',
  });
  await service.start();
  const web = await startStaticServer(webBuildDir);
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [...CHROMIUM_FLAGS, ...(options.chromiumArgs ?? [])],
  });
  /** @type {Array<{context: import('playwright-core').BrowserContext, console: string[]}>} */
  const users = [];

  const env = {
    service,
    browser,
    serviceOrigin,
    webOrigin: web.origin,

    /** URL of a page of the interface ("/" by default). */
    url(pagePath = '/') {
      return new URL(pagePath, web.origin).href;
    },

    /**
     * A new browser context = one user's app. `host: true` installs the desktop-host stand-in
     * (protected token storage). Page console lines are kept for the failure artifacts.
     */
    async newUser({ host = false } = {}) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const entry = { context, console: [] };
      users.push(entry);
      if (host) await context.addInitScript(hostStandInScript);
      context.on('page', (page) => watchPage(page, entry.console));
      const page = await context.newPage();
      return { context, page };
    },

    /** REST call on the service, for setting up state without the interface. */
    async request(method, apiPath, body, token) {
      const response = await fetch(serviceOrigin + apiPath, {
        method,
        headers: {
          'Content-Type': 'application/json',
          ...(token ? { Authorization: `Bearer ${token}` } : {}),
        },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const data = await response.json().catch(() => ({}));
      if (!response.ok) {
        throw new Error(`${method} ${apiPath}: ${response.status} ${JSON.stringify(data)}`);
      }
      return data;
    },

    /** Registers an account over REST; `complete` also completes its profile. */
    async registerViaApi({ complete = true, account = newAccount() } = {}) {
      const session = await env.request('POST', '/api/auth/register', account);
      if (complete) {
        const done = await env.request(
          'POST',
          '/api/auth/complete-profile',
          { name: account.name },
          session.token,
        );
        session.user = done.user;
      }
      return { ...account, ...session };
    },

    /** Restarts the service on the same port and data. */
    restartService() {
      return service.restart();
    },

    /** Wraps a test body so that a failure leaves artifacts behind. */
    wrap(fn) {
      return async (t) => {
        try {
          await fn(t);
        } catch (error) {
          await saveArtifacts(t?.name ?? 'test', users, service).catch((e) =>
            console.error('saving artifacts failed:', e),
          );
          throw error;
        }
      };
    },

    /** Closes every user's context (between tests); the service keeps running. */
    async closeUsers() {
      for (const { context } of users.splice(0)) await context.close().catch(() => undefined);
    },

    async close() {
      await env.closeUsers();
      await browser.close().catch(() => undefined);
      await web.close();
      await service.dispose();
    },
  };
  return env;
}

function watchPage(page, lines) {
  page.on('console', (message) => lines.push(`[${message.type()}] ${message.text()}`));
  page.on('pageerror', (error) => lines.push(`[pageerror] ${error.message}`));
}

async function saveArtifacts(testName, users, service) {
  const dir = path.join(artifactsDir, safeName(testName));
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'service.log'), service.logText());
  let index = 0;
  for (const { context, console: lines } of users) {
    index += 1;
    fs.writeFileSync(path.join(dir, `user${index}-console.log`), lines.join('\n'));
    let pageIndex = 0;
    for (const page of context.pages()) {
      pageIndex += 1;
      const file = path.join(dir, `user${index}-page${pageIndex}.png`);
      await page.screenshot({ path: file, fullPage: true }).catch(() => undefined);
    }
  }
  console.error(`e2e artifacts saved in ${dir}`);
}

/**
 * One environment for a test file: started before its first test, users closed after each
 * test, everything stopped at the end. `test(name, async (env, t) => …)` saves artifacts when
 * the body fails.
 */
export function useE2E(options = {}) {
  const holder = { env: null };
  before(async () => {
    holder.env = await startE2E(options);
  });
  afterEach(() => holder.env?.closeUsers());
  after(() => holder.env?.close());
  return {
    test: (name, fn) => test(name, (t) => holder.env.wrap(() => fn(holder.env, t))(t)),
    get env() {
      return holder.env;
    },
  };
}
