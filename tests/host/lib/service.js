// The real stand-in service for host tests that sign in: on the port the web build inside the
// host talks to, with a fresh data folder.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const serviceDir = path.join(repoRoot, 'service');
const READY = /velmora service listening on (http:\/\/\S+)/;

// The service origin baked into the web build: VELMORA_SERVICE_ORIGIN when set (the build
// read the same variable), else the one loopback origin with a port in the built scripts.
export function builtServiceOrigin(webDir = path.join(repoRoot, 'build/web')) {
  const fromEnv = process.env.VELMORA_SERVICE_ORIGIN?.trim();
  if (fromEnv) return fromEnv.replace(/\/+$/, '');
  const assets = path.join(webDir, 'assets');
  if (!fs.existsSync(assets)) throw new Error(`no web build at ${webDir}: run make host`);
  const found = new Set();
  for (const name of fs.readdirSync(assets).filter((n) => n.endsWith('.js'))) {
    const text = fs.readFileSync(path.join(assets, name), 'utf8');
    for (const m of text.matchAll(/[`"'](https?:\/\/(?:127\.0\.0\.1|localhost):\d+)[`"']/g)) found.add(m[1]);
  }
  if (found.size !== 1) {
    throw new Error(`cannot tell the service origin of ${webDir} (found ${JSON.stringify([...found])}); set VELMORA_SERVICE_ORIGIN`);
  }
  return [...found][0];
}

export function portOf(origin) {
  const url = new URL(origin);
  if (!['127.0.0.1', 'localhost'].includes(url.hostname)) {
    throw new Error(`the stand-in service only listens on 127.0.0.1, not on ${origin}`);
  }
  return Number(url.port || (url.protocol === 'https:' ? 443 : 80));
}

function answers(port) {
  return new Promise((resolve) => {
    const probe = net.connect({ port, host: '127.0.0.1' });
    probe.once('connect', () => {
      probe.destroy();
      resolve(true);
    });
    probe.once('error', () => resolve(false));
  });
}

export class StandInService {
  // `env`: more service settings (e.g. VELMORA_ICE_SERVERS).
  static async start(port, env = {}) {
    if (await answers(port)) {
      throw new Error(
        `port ${port} is busy (a service from make run?): the host's web build talks to it, ` +
          'so stop whatever listens there before the sign-in test',
      );
    }
    if (!fs.existsSync(path.join(serviceDir, 'node_modules'))) {
      throw new Error(`no ${serviceDir}/node_modules: run npm ci there`);
    }
    const service = new StandInService(port, env);
    await service.#spawn();
    return service;
  }

  constructor(port, env = {}) {
    this.port = port;
    this.env = env;
    this.dataDir = fs.mkdtempSync(path.join(process.env.VELMORA_TEST_TMP ?? os.tmpdir(), 'service-'));
    this.log = [];
  }

  #spawn() {
    const child = spawn('node', ['--import', 'tsx', 'src/index.ts'], {
      cwd: serviceDir,
      env: {
        ...process.env,
        ...this.env,
        VELMORA_SERVICE_PORT: String(this.port),
        VELMORA_SERVICE_DATA: this.dataDir,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.child = child;
    this.exited = new Promise((resolve) => child.once('exit', resolve));
    return new Promise((resolve, reject) => {
      let out = '';
      const timer = setTimeout(() => reject(new Error(`service did not start:\n${this.logText()}`)), 60000);
      child.stdout.on('data', (d) => {
        this.log.push(d.toString());
        out += d.toString();
        const match = READY.exec(out);
        if (match) {
          clearTimeout(timer);
          this.origin = match[1];
          resolve();
        }
      });
      child.stderr.on('data', (d) => this.log.push(d.toString()));
      child.once('exit', (code, signal) => {
        clearTimeout(timer);
        reject(new Error(`service exited (${code ?? signal}) before listening:\n${this.logText()}`));
      });
    });
  }

  // A REST call: { status, body }.
  async request(method, urlPath, body, token) {
    const res = await fetch(`${this.origin}${urlPath}`, {
      method,
      headers: {
        ...(body === undefined ? {} : { 'content-type': 'application/json' }),
        ...(token ? { authorization: `Bearer ${token}` } : {}),
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    let parsed = text;
    try {
      parsed = JSON.parse(text);
    } catch {}
    return { status: res.status, body: parsed };
  }

  logText() {
    return this.log.join('');
  }

  async stop() {
    const { child } = this;
    if (child && child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      const killer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await this.exited;
      clearTimeout(killer);
    }
    fs.rmSync(this.dataDir, { recursive: true, force: true });
  }
}
