// Debian's Chromium for the tests: the switches every run uses, and Chromium started on its
// own (an app window on a display, driven over the DevTools protocol) for comparisons with
// the host.
import { spawn } from 'node:child_process';

import { CdpSession } from './cdp.js';
import { Display } from './display.js';
import { freePort, privateDir, removePrivateDir, waitFor } from './util.js';

export const CHROMIUM = process.env.VELMORA_E2E_CHROMIUM || '/usr/bin/chromium';

/** Switches of the headless test browser: fake media devices, nothing in the background. */
export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--use-fake-ui-for-media-stream',
  '--use-fake-device-for-media-stream',
];

/**
 * Chromium showing `url` as an app window (no tabs, no address bar) on a display, with the
 * given profile folder (default: a fresh one). Resolves with { child, session, port,
 * profileDir, stop() } once the page target is there.
 */
export async function launchAppWindow(url, { display, profileDir = privateDir('chromium-profile'), args = [], size = '1280,800' } = {}) {
  const screen = display ?? (await Display.shared());
  const port = await freePort();
  const child = spawn(
    CHROMIUM,
    [
      `--app=${url}`,
      `--user-data-dir=${profileDir}`,
      `--remote-debugging-port=${port}`,
      `--window-size=${size}`,
      '--no-first-run',
      '--no-default-browser-check',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--password-store=basic',
      ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
      ...args,
    ],
    { env: { ...screen.env, DISPLAY: screen.display }, stdio: ['ignore', 'ignore', 'pipe'] },
  );
  const log = [];
  child.stderr.on('data', (d) => log.push(d.toString()));
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const target = await waitFor(
    async () => {
      if (child.exitCode !== null) throw new Error(`chromium exited: ${log.join('')}`);
      const list = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
      return list.find((t) => t.type === 'page' && t.url.startsWith(url.replace(/\/$/, '')));
    },
    { what: 'the Chromium app window', timeoutMs: 60000 },
  );
  const session = await CdpSession.connect(target.webSocketDebuggerUrl);
  await session.send('Runtime.enable');
  const stop = async () => {
    session.close();
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    const killer = setTimeout(() => child.kill('SIGKILL'), 10000);
    await exited;
    clearTimeout(killer);
  };
  return { child, session, port, profileDir, log, exited, stop };
}

/**
 * Headless Chromium with the test switches (fake camera and microphone) as a second user beside
 * the host, in a fresh profile, driven over the DevTools protocol. Resolves with
 * { session, navigate(to = url), stop() } once its page answers.
 */
export async function launchChromium(url) {
  const profile = privateDir('chromium-profile');
  const port = await freePort();
  // Its own process group, so stopping it also ends the helper processes that write into the
  // profile and would otherwise outlive the browser.
  const child = spawn(CHROMIUM, [...CHROMIUM_FLAGS, `--remote-debugging-port=${port}`, `--user-data-dir=${profile}`, 'about:blank'], {
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: true,
  });
  const log = [];
  child.stderr.on('data', (d) => log.push(d.toString()));
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const signalGroup = (signal) => {
    try {
      process.kill(-child.pid, signal);
    } catch {
      // the group is gone already
    }
  };
  const stopChild = async () => {
    signalGroup('SIGTERM');
    const killer = setTimeout(() => signalGroup('SIGKILL'), 10000);
    await exited;
    clearTimeout(killer);
    signalGroup('SIGKILL');
    removePrivateDir(profile);
  };
  try {
    const target = await waitFor(
      async () => {
        if (child.exitCode !== null) throw new Error(`chromium exited: ${log.join('')}`);
        return (await (await fetch(`http://127.0.0.1:${port}/json/list`)).json()).find((t) => t.type === 'page');
      },
      { what: "Chromium's page" },
    );
    const session = await CdpSession.connect(target.webSocketDebuggerUrl);
    await session.send('Page.enable');
    await session.send('Runtime.enable');
    const navigate = async (to = url) => {
      const loaded = session.waitForEvent('Page.loadEventFired');
      await session.send('Page.navigate', { url: to });
      await loaded;
    };
    return { session, navigate, stop: async () => (session.close(), stopChild()) };
  } catch (error) {
    await stopChild();
    throw error;
  }
}
