// The real stand-in service as a child process: its own data folder, a free port (or a given
// one, guarded by a machine-wide lock when asked), its log kept as a file among the artifacts.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

import { holdLock, portLockFile } from './lock.js';
import { artifactsDir, portTaken, privateDir, rootDir, safeName } from './util.js';
import { trackerPortFor } from './web.js';

export const serviceDir = path.join(rootDir, 'service');
const READY = /velmora service listening on (http:\/\/\S+)/;
const START_LIMIT_MS = 60_000;

export class ServiceProcess {
  /**
   * @param {{
   *   port?: number,            // 0 (default): any free port, chosen by the service
   *   claimPort?: boolean,      // take the machine-wide lock of a fixed port, waiting for it
   *   accessTokenTtl?: number,  // seconds (default 900)
   *   env?: Record<string, string>,
   *   label?: string,           // names the log file
   * }} options
   *
   * The service runs its torrent tracker 10000 ports above a fixed service port (where test
   * builds look for it); a service on any free port runs none unless `env` names a port.
   */
  constructor({ port = 0, claimPort = false, accessTokenTtl = 900, env = {}, label = 'service' } = {}) {
    this.requestedPort = port;
    this.claimPort = claimPort && port !== 0;
    this.dataDir = privateDir('service');
    this.env = {
      VELMORA_SERVICE_PORT: String(port),
      VELMORA_SERVICE_DATA: this.dataDir,
      VELMORA_ACCESS_TOKEN_TTL: String(accessTokenTtl),
      VELMORA_SIGNIN_MAX_FAILURES: '1000',
      VELMORA_SIGNIN_MAX_ATTEMPTS: '100000',
      VELMORA_TRACKER_PORT: port === 0 ? 'off' : String(trackerPortFor(port)),
      ...env,
    };
    fs.mkdirSync(path.join(artifactsDir, 'services'), { recursive: true });
    /** Everything the service printed, across restarts; also written to `logFile`. */
    this.logFile = path.join(artifactsDir, 'services', `${safeName(label)}-${process.pid}-${Date.now()}.log`);
    this.log = [];
    this.child = null;
    this.origin = null;
    this.port = port || null;
    this.lock = null;
  }

  #note(text) {
    this.log.push(text);
    fs.appendFileSync(this.logFile, `${text}\n`);
  }

  /** Starts the service and resolves with its origin once it prints its listening line. */
  async start() {
    if (this.claimPort && !this.lock) {
      this.lock = await holdLock(portLockFile(this.requestedPort), { what: `port ${this.requestedPort}` });
    }
    // A restart keeps the port the first start got, so origins baked into builds stay true.
    const port = this.port ?? 0;
    if (port !== 0 && (await portTaken(port))) {
      throw new Error(
        `port ${port} is in use (another run, or a service from make run?): stop whatever listens there`,
      );
    }
    const tracker = Number(this.env.VELMORA_TRACKER_PORT);
    if (tracker > 0 && (await portTaken(tracker))) {
      throw new Error(`the tracker port ${tracker} is in use: stop whatever listens there`);
    }
    if (!fs.existsSync(path.join(serviceDir, 'node_modules'))) {
      throw new Error(`no ${serviceDir}/node_modules: run npm ci there (make deps)`);
    }
    const child = spawn('node', ['--import', 'tsx', 'src/index.ts'], {
      cwd: serviceDir,
      env: { ...process.env, ...this.env, VELMORA_SERVICE_PORT: String(port) },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.child = child;
    this.exited = new Promise((resolve) => child.once('exit', resolve));
    this.#note(`--- start ${new Date().toISOString()} (data ${this.dataDir})`);
    return new Promise((resolve, reject) => {
      let buffered = '';
      const timer = setTimeout(() => {
        reject(new Error(`service did not start within ${START_LIMIT_MS} ms:\n${this.logText()}`));
      }, START_LIMIT_MS);
      child.stdout.on('data', (chunk) => {
        const text = chunk.toString();
        this.#note(text.trimEnd());
        buffered += text;
        const match = READY.exec(buffered);
        if (match) {
          clearTimeout(timer);
          buffered = '';
          this.origin = match[1];
          this.port = Number(new URL(this.origin).port);
          resolve(this.origin);
        }
      });
      child.stderr.on('data', (chunk) => this.#note(chunk.toString().trimEnd()));
      child.once('exit', (code, signal) => {
        this.#note(`--- exit code=${code} signal=${signal}`);
        clearTimeout(timer);
        reject(new Error(`service exited before listening (${code ?? signal}):\n${this.logText()}`));
      });
    });
  }

  /** Stops the service (SIGTERM, then SIGKILL after 5 s) and waits for the process to end. */
  async stop() {
    const child = this.child;
    this.child = null;
    if (!child || child.exitCode !== null || child.signalCode !== null) return;
    child.kill('SIGTERM');
    const killer = setTimeout(() => child.kill('SIGKILL'), 5000);
    await this.exited;
    clearTimeout(killer);
  }

  /** Stops and starts again on the same port with the same data. */
  async restart() {
    await this.stop();
    return this.start();
  }

  /** Stops, removes the data folder and lets other runs have the port. The log file stays. */
  async dispose() {
    await this.stop();
    fs.rmSync(this.dataDir, { recursive: true, force: true });
    this.lock?.release();
    this.lock = null;
  }

  /** A REST call: { status, body } (body parsed as JSON when it is JSON). */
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

  /**
   * A new account with a finished profile, its name tagged so runs never collide:
   * { name, email, password, token, id }.
   */
  async account(name) {
    const tag = randomBytes(4).toString('hex');
    const details = { name: `${name} ${tag}`, email: `${name}-${tag}@example.com`, password: `pw-${tag}-secret` };
    const made = await this.request('POST', '/api/auth/register', details);
    if (made.status !== 201) throw new Error(`registering ${name}: ${made.status} ${JSON.stringify(made.body)}`);
    await this.request('POST', '/api/auth/complete-profile', { name: details.name }, made.body.token);
    return { ...details, token: made.body.token, id: made.body.user._id };
  }

  logText() {
    return this.log.join('\n');
  }
}

/** Starts a service at once: `await startService({ port, claimPort, ... })`. */
export async function startService(options) {
  const service = new ServiceProcess(options);
  try {
    await service.start();
  } catch (e) {
    await service.dispose();
    throw e;
  }
  return service;
}

/**
 * The service for a test of the desktop host: the host's web build (build/web) talks to the
 * origin baked into it (5050 by default), so the service takes exactly that port, waiting
 * while another run on this machine holds it.
 */
export async function startServiceForHost(options = {}) {
  const { builtServiceOrigin, portOf } = await import('./web.js');
  // The host's build looks for the tracker where the service's own setting puts it.
  const env = { VELMORA_TRACKER_PORT: process.env.VELMORA_TRACKER_PORT || '3002', ...options.env };
  return startService({ ...options, env, port: portOf(builtServiceOrigin()), claimPort: true });
}
