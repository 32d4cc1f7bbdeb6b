// Starts the real velmora binary (under the display run.sh provides) with its
// remote-debugging port, and talks to its page.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { CdpSession } from './cdp.js';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const hostBinary = path.resolve(repoRoot, process.env.VELMORA_BIN ?? 'build/velmora');
export const ORIGIN = 'velmora://app';

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Polls `check` (async, returns a truthy value when done) until it succeeds or time runs out.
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

export function newConfigHome(label) {
  const base = process.env.VELMORA_TEST_TMP ?? os.tmpdir();
  return fs.mkdtempSync(path.join(base, `${label}-`));
}

// Starts the binary without waiting for anything. `env` adds to the test environment;
// `port` is its remote-debugging port.
export async function launch({ configHome, env = {}, args = [], cwd } = {}) {
  const port = await freePort();
  const fullEnv = {
    ...process.env,
    ...(configHome ? { XDG_CONFIG_HOME: configHome } : {}),
    VELMORA_DEVTOOLS_PORT: String(port),
    VELMORA_SAFE_STORAGE_BACKEND: 'file',
    ...env,
  };
  const child = spawn(hostBinary, args, { env: fullEnv, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  const log = [];
  child.stdout.on('data', (d) => log.push(d.toString()));
  child.stderr.on('data', (d) => log.push(d.toString()));
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  // After the exit and the end of its output (children holding the output open delay it).
  const closed = new Promise((resolve) => child.once('close', (code, signal) => resolve({ code, signal })));
  return { child, port, log, env: fullEnv, exited, closed };
}

export class Host {
  constructor({ child, port, log, env, exited }) {
    this.child = child;
    this.port = port;
    this.log = log;
    this.env = env;
    this.exited = exited;
  }

  // configHome: XDG_CONFIG_HOME of the run (keep it to restart with the same data).
  static async start(options) {
    return Host.attach(await launch(options));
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

  // Navigates the main window and waits until the new document has its bridge.
  async navigate(url) {
    const loaded = this.session.waitForEvent('Page.loadEventFired');
    await this.session.send('Page.navigate', { url });
    await loaded;
    await this.waitForBridge();
  }

  // X window id of the main window: the largest visible window titled "Velmora" of this
  // process (a docked tray icon carries the same title).
  windowId() {
    const x = { env: this.env };
    const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(this.child.pid), '--name', '^Velmora$'], x)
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
