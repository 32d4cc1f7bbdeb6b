// The real velmora binary on a private display, with its remote-debugging port (test builds
// only), driven over the DevTools protocol from its own page.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { CdpSession } from './cdp.js';
import { Display } from './display.js';
import { buildDir, freePort, privateDir, waitFor } from './util.js';

export const hostBinary = path.resolve(process.env.VELMORA_BIN ?? path.join(buildDir, 'velmora'));
export const ORIGIN = 'https://app.velmora.invalid';

// Chromium switches of every test run (test builds pass them on): no GPU under Xvfb, real
// audio and video from Chromium's fake devices, nothing reaching for the network.
const TEST_CHROMIUM_FLAGS = [
  '--disable-gpu',
  '--use-fake-device-for-media-stream',
  // Stands in for the user's choice in Chromium's own screen picker (the permission to capture
  // is still the host's grant).
  '--auto-select-desktop-capture-source=Entire',
  '--disable-background-networking',
  '--disable-component-update',
  // Chromium's sandbox refuses to run as root.
  ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
].join(' ');

/**
 * A stand-in "xdg-open" that writes each call's arguments as one JSON line into `record`.
 * Every launched host finds it first on PATH, so no test ever opens a real browser.
 */
function openerStandIn(dir) {
  const script = path.join(dir, 'xdg-open');
  fs.writeFileSync(
    script,
    `#!/bin/sh\nexec node -e 'require("fs").appendFileSync(process.argv[1], JSON.stringify(process.argv.slice(2)) + "\\n")' ` +
      `"${path.join(dir, 'record')}" "$@"\n`,
    { mode: 0o755 },
  );
  return path.join(dir, 'record');
}

/** A fresh XDG_CONFIG_HOME (keep it to start again with the same data). */
export function newConfigHome(label = 'host') {
  return privateDir(`${label}-config`);
}

/**
 * Starts the binary without waiting for its page.
 * @param {{
 *   display?: Display,       // default: the process's shared bare display
 *   configHome?: string,     // XDG_CONFIG_HOME (default: a fresh one)
 *   runtimeDir?: string,     // XDG_RUNTIME_DIR, the single-instance socket's folder (default: a fresh one)
 *   env?: Record<string, string>,
 *   args?: string[], cwd?: string,
 *   binary?: string,         // default: VELMORA_BIN, else build/velmora
 * }} [options]
 */
export async function launch({ display, configHome, runtimeDir, env = {}, args = [], cwd, binary = hostBinary } = {}) {
  const screen = display ?? (await Display.shared());
  const port = await freePort();
  const tools = privateDir('host-tools');
  const openerRecord = openerStandIn(tools);
  const fullEnv = {
    ...process.env,
    DISPLAY: screen.display,
    XDG_CONFIG_HOME: configHome ?? newConfigHome(),
    XDG_RUNTIME_DIR: runtimeDir ?? privateDir('runtime'),
    PATH: `${tools}:${process.env.PATH}`,
    VELMORA_DEVTOOLS_PORT: String(port),
    VELMORA_SAFE_STORAGE_BACKEND: 'file',
    VELMORA_CHROMIUM_FLAGS: process.env.VELMORA_CHROMIUM_FLAGS ?? TEST_CHROMIUM_FLAGS,
    ...env,
  };
  const child = spawn(binary, args, { env: fullEnv, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  const log = [];
  child.stdout.on('data', (d) => log.push(d.toString()));
  child.stderr.on('data', (d) => log.push(d.toString()));
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  // After the exit and the end of its output (children holding the output open delay it).
  const closed = new Promise((resolve) => child.once('close', (code, signal) => resolve({ code, signal })));
  return { child, port, log, env: fullEnv, exited, closed, display: screen, openerRecord };
}

export class Host {
  constructor({ child, port, log, env, exited, closed, display, openerRecord }) {
    Object.assign(this, { child, port, log, env, exited, closed, display, openerRecord });
  }

  get pid() {
    return this.child.pid;
  }

  /** Launches the binary and waits for its page and bridge; options as for launch(). */
  static async start(options) {
    const launched = await launch(options);
    try {
      return await Host.attach(launched);
    } catch (e) {
      launched.child.kill('SIGKILL');
      throw e;
    }
  }

  // Waits for a launched binary's page and its bridge.
  static async attach(launched) {
    const host = new Host(launched);
    const { port, log } = host;
    let exited = false;
    host.exited.then(() => (exited = true));
    const target = await waitFor(
      async () => {
        if (exited) return { early: true };
        const res = await fetch(`http://127.0.0.1:${port}/json/list`);
        const list = await res.json();
        return list.find((t) => t.type === 'page' && t.url.startsWith(ORIGIN));
      },
      { what: 'the page target', timeoutMs: 60000 },
    );
    if (target.early) throw new Error(`velmora exited early:\n${log.join('')}`);
    host.session = await CdpSession.connect(target.webSocketDebuggerUrl);
    await host.session.send('Runtime.enable');
    await host.session.send('Page.enable');
    await host.waitForBridge();
    return host;
  }

  async waitForBridge() {
    await waitFor(
      () =>
        this.session.evaluate(
          `document.readyState === 'complete' && typeof window.__OSTRA_INTERNALS__ === 'object'`,
        ),
      { what: 'the page and its bridge' },
    );
  }

  // Calls a host command from the page: { ok: true, value } or { ok: false, error }.
  command(command, args) {
    const argsText = args === undefined ? 'undefined' : JSON.stringify(args);
    return this.session.evaluate(`(async () => {
      try {
        return { ok: true, value: await window.__OSTRA_INTERNALS__.invoke(${JSON.stringify(command)}, ${argsText}) };
      } catch (e) {
        return { ok: false, error: typeof e === 'string' ? e : String((e && e.message) || e) };
      }
    })()`);
  }

  invoke(channel, ...args) {
    return this.command('ipc_invoke', { channel, args });
  }

  /** The argument lists the desktop's opener ("xdg-open") was started with, in order. */
  opened() {
    if (!fs.existsSync(this.openerRecord)) return [];
    return fs.readFileSync(this.openerRecord, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  }

  // Navigates the main window and waits until the new document has its bridge.
  async navigate(url) {
    const loaded = this.session.waitForEvent('Page.loadEventFired');
    await this.session.send('Page.navigate', { url });
    await loaded;
    await this.waitForBridge();
  }

  /** Process id of the browser the host started (its window belongs to it). */
  browserPid() {
    return Number(execFileSync('pgrep', ['-P', String(this.child.pid)]).toString().trim().split('\n')[0]);
  }

  // X window id of the main window: the largest visible window titled "Velmora" of the
  // host's browser.
  windowId() {
    const x = { env: this.env };
    const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(this.browserPid()), '--name', '^Velmora$'], x)
      .toString()
      .trim()
      .split('\n');
    const area = (id) => {
      const geometry = execFileSync('xdotool', ['getwindowgeometry', id], x).toString();
      const [, w, h] = geometry.match(/Geometry: (\d+)x(\d+)/) ?? [0, 0, 0];
      return Number(w) * Number(h);
    };
    return ids.reduce((best, id) => (area(id) > area(best) ? id : best));
  }

  // Orderly stop (SIGTERM ends the event loop like closing the window); resolves with the exit.
  async stop() {
    this.session?.close();
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGTERM');
    return this.exited;
  }
}
