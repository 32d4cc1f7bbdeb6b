// A private D-Bus session bus, and the recording servers the tests put on it.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';

import { buildDir, privateDir } from './util.js';

/**
 * Starts `program` and resolves once `ready(firstLine)` accepts its first line of output.
 * Resolves with { child, lines, exited, stop() }; `lines` keeps every line it printed.
 */
export function startWithLines(program, args, env, ready) {
  const child = spawn(program, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const lines = [];
  const stderr = [];
  child.stderr.on('data', (d) => stderr.push(d.toString()));
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const started = new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      lines.push(line);
      if (lines.length === 1) {
        if (ready(line)) resolve();
        else reject(new Error(`${program} said ${line}`));
      }
    });
    child.once('error', reject);
    exited.then(({ code, signal }) =>
      reject(new Error(`${program} ended (${code ?? signal}) before it was ready: ${stderr.join('')}`)),
    );
  });
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    return exited;
  };
  return started.then(() => ({ child, lines, exited, stop }));
}

/**
 * A session bus of our own, with no service files, so nothing is started on demand.
 * Resolves with { address, stop() }.
 */
export async function startSessionBus() {
  const dir = privateDir('bus');
  const config = path.join(dir, 'bus.conf');
  fs.writeFileSync(
    config,
    `<busconfig><type>session</type><listen>unix:dir=${dir}</listen><auth>EXTERNAL</auth>` +
      `<policy context="default"><allow send_destination="*"/><allow receive_sender="*"/>` +
      `<allow own="*"/></policy></busconfig>`,
  );
  const bus = await startWithLines(
    'dbus-daemon',
    [`--config-file=${config}`, '--nofork', '--print-address=1'],
    process.env,
    (line) => line.startsWith('unix:'),
  );
  return {
    ...bus,
    address: bus.lines[0],
    stop: async () => {
      const exit = await bus.stop();
      fs.rmSync(dir, { recursive: true, force: true });
      return exit;
    },
  };
}

// The recording servers built with the host (tests/services): each prints a {"ready":true}
// line, then one JSON line per call it records.
function testServer(name, envName) {
  return path.resolve(process.env[envName] ?? path.join(buildDir, 'tests/services', name));
}
export const notifyServerBinary = testServer('velmora_test_notify_server', 'VELMORA_TEST_NOTIFY_SERVER');
export const secretServerBinary = testServer('velmora_test_secret_service', 'VELMORA_TEST_SECRET_SERVICE');

async function startRecorder(binary, address, args = []) {
  if (!fs.existsSync(binary)) throw new Error(`no ${binary}: build the host tests (make host)`);
  const server = await startWithLines(binary, args, { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    (line) => JSON.parse(line).ready === true);
  return { ...server, records: () => server.lines.slice(1).map((l) => JSON.parse(l)) };
}

/** The freedesktop notification server; `shown()` lists what it was asked to show. */
export async function startNotificationServer(address) {
  const server = await startRecorder(notifyServerBinary, address);
  return { ...server, shown: server.records };
}

/**
 * A Secret Service holding its items in memory. `send(line)` steers it: "fail N" answers the
 * next N searches with an error, "hang N" never answers the next N (a locked keyring waiting
 * for its password). `calls()` lists what it was asked.
 */
export async function startSecretService(address) {
  const server = await startRecorder(secretServerBinary, address);
  return {
    ...server,
    calls: server.records,
    send: (line) => server.child.stdin.write(`${line}\n`),
  };
}
