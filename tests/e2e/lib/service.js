/** The real stand-in service as a child process, restartable on the same port and data. */
import { spawn } from 'node:child_process';
import net from 'node:net';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { serviceDir } from './paths.js';

const READY = /velmora service listening on (http:\/\/\S+)/;
const START_LIMIT_MS = 60_000;

export class ServiceProcess {
  /**
   * @param {{port: number, accessTokenTtl?: number, env?: Record<string, string>}} options
   */
  constructor({ port, accessTokenTtl = 900, env = {} }) {
    this.port = port;
    this.dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-e2e-service-'));
    this.env = {
      VELMORA_SERVICE_PORT: String(port),
      VELMORA_SERVICE_DATA: this.dataDir,
      VELMORA_ACCESS_TOKEN_TTL: String(accessTokenTtl),
      VELMORA_SIGNIN_MAX_FAILURES: '1000',
      VELMORA_SIGNIN_MAX_ATTEMPTS: '100000',
      ...env,
    };
    /** Everything the service printed, across restarts. */
    this.log = [];
    this.child = null;
    this.origin = null;
  }

  /** Starts the service and resolves with its origin once it prints its listening line. */
  async start() {
    if (await portTaken(this.port)) {
      throw new Error(
        `port ${this.port} is in use (another end-to-end run?); set VELMORA_E2E_PORT to another port`,
      );
    }
    const child = spawn('node', ['--import', 'tsx', 'src/index.ts'], {
      cwd: serviceDir,
      env: { ...process.env, ...this.env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.child = child;
    this.log.push(`--- start ${new Date().toISOString()}`);
    return await new Promise((resolve, reject) => {
      let buffered = '';
      const timer = setTimeout(() => {
        reject(new Error(`service did not start within ${START_LIMIT_MS} ms:\n${this.logText()}`));
      }, START_LIMIT_MS);
      const onData = (chunk) => {
        const text = chunk.toString();
        this.log.push(text.trimEnd());
        buffered += text;
        const match = READY.exec(buffered);
        if (match) {
          clearTimeout(timer);
          this.origin = match[1];
          resolve(this.origin);
        }
      };
      child.stdout.on('data', onData);
      child.stderr.on('data', (chunk) => this.log.push(chunk.toString().trimEnd()));
      child.once('exit', (code, signal) => {
        this.log.push(`--- exit code=${code} signal=${signal}`);
        clearTimeout(timer);
        reject(new Error(`service exited before listening (${code ?? signal}):\n${this.logText()}`));
      });
    });
  }

  /** Stops the service (SIGTERM, then SIGKILL) and waits for the process to end. */
  async stop() {
    const child = this.child;
    this.child = null;
    if (!child || child.exitCode !== null || child.signalCode !== null) return;
    const ended = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    const killer = setTimeout(() => child.kill('SIGKILL'), 5000);
    await ended;
    clearTimeout(killer);
  }

  /** Stops and starts again on the same port with the same data. */
  async restart() {
    await this.stop();
    return this.start();
  }

  async dispose() {
    await this.stop();
    fs.rmSync(this.dataDir, { recursive: true, force: true });
  }

  logText() {
    return this.log.join('\n');
  }
}

function portTaken(port) {
  return new Promise((resolve) => {
    const probe = net.connect({ port, host: '127.0.0.1' });
    probe.once('connect', () => {
      probe.destroy();
      resolve(true);
    });
    probe.once('error', () => resolve(false));
  });
}
