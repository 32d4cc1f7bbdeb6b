// The stand-in service under load on loopback: CLIENTS realtime clients connect and authenticate
// at once, then each sends MESSAGES direct messages to the next client (POST, as the web
// interface does) while every receiver listens. Meanwhile one unrelated signed-in user keeps
// asking for its profile, one request after another. Prints sends per second, the delivery
// latency (POST start to the receiver's "receiveMessage") at p50/p99, the worst wait of an
// unrelated request while the clients connect and while they send, and the service's resident
// memory before and after; appends a run to $BUILD/artifacts/bench-service.json (BUILD
// defaults to build). The service runs on a free port with a private data folder; nothing here
// fails on a slow figure.
//   node bench/service_load.mjs
//   SERVICE_BENCH_CLIENTS   realtime clients (default 200)
//   SERVICE_BENCH_MESSAGES  messages each client sends (default 20)
//   SERVICE_BENCH_THREADS   threads the clients are spread over (default 2)
//   SERVICE_BENCH_LOG=1     show the service's own output
//   SERVICE_BENCH_PROFILE   a folder: the service writes a CPU profile there
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { isMainThread, parentPort, Worker, workerData } from 'node:worker_threads';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const serviceDir = path.join(root, 'service');
const { io } = createRequire(path.join(serviceDir, 'package.json'))('socket.io-client');
const outFile = path.resolve(root, process.env.BUILD || 'build', 'artifacts', 'bench-service.json');

function positive(name, fallback) {
  const raw = process.env[name] ?? String(fallback);
  if (!/^[1-9][0-9]*$/.test(raw)) throw new Error(`${name} must be a positive whole number, not "${raw}"`);
  return Number(raw);
}

const CLIENTS = Math.max(2, positive('SERVICE_BENCH_CLIENTS', 200));
const MESSAGES = positive('SERVICE_BENCH_MESSAGES', 20);
const THREADS = positive('SERVICE_BENCH_THREADS', 2);
/** The whole run is bounded: a hung service ends the benchmark instead of keeping it waiting. */
const RUN_LIMIT_MS = 10 * 60 * 1000;
const STEP_LIMIT_MS = 120 * 1000;

function startService() {
  const profile = process.env.SERVICE_BENCH_PROFILE
    ? ['--cpu-prof', `--cpu-prof-dir=${process.env.SERVICE_BENCH_PROFILE}`]
    : [];
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-bench-service-'));
  const child = spawn(process.execPath, [...profile, '--import', 'tsx', 'src/index.ts'], {
    cwd: serviceDir,
    env: {
      ...process.env,
      VELMORA_SERVICE_PORT: '0',
      VELMORA_SERVICE_DATA: dataDir,
      VELMORA_TRACKER_PORT: 'off',
      // Every client registers from this one address.
      VELMORA_SIGNIN_MAX_ATTEMPTS: String(CLIENTS * 4 + 100),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  child.stderr.on('data', (chunk) => {
    log += chunk;
    if (process.env.SERVICE_BENCH_LOG) process.stderr.write(chunk);
  });
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      log += chunk;
      const match = /listening on (http:\/\/127\.0\.0\.1:(\d+))/.exec(log);
      if (match) resolve({ child, dataDir, url: match[1], log: () => log });
    });
    child.once('exit', (code) => reject(new Error(`service exited (${code}):\n${log}`)));
  });
}

function rssMiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
}

function within(promise, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took longer than ${STEP_LIMIT_MS} ms`)), STEP_LIMIT_MS);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

/**
 * One JSON request. A client passes its own keep-alive agent, so that, like a real client, it
 * keeps its connection: the service accepts one new connection per turn of its event loop, so a
 * crowd of fresh connections would measure the queue of new connections, not the service.
 */
function call(url, method, route, body, token, agent = undefined) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  return new Promise((resolve, reject) => {
    const request = http.request(url + route, { method, headers, agent }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => {
        const data = JSON.parse(Buffer.concat(chunks).toString() || 'null');
        if (response.statusCode >= 400)
          reject(new Error(`${method} ${route}: ${response.statusCode} ${JSON.stringify(data)}`));
        else resolve(data);
      });
    });
    request.on('error', reject);
    request.end(body ? JSON.stringify(body) : undefined);
  });
}

/** A client's own connection to the service. */
const ownConnection = () => new http.Agent({ keepAlive: true, maxSockets: 1 });

/** Runs the tasks with at most `limit` at a time. */
async function pool(items, limit, task) {
  const results = new Array(items.length);
  let next = 0;
  await Promise.all(
    Array.from({ length: Math.min(limit, items.length) }, async () => {
      while (next < items.length) {
        const index = next++;
        results[index] = await task(items[index], index);
      }
    }),
  );
  return results;
}

// The unrelated user runs on a thread of its own, so that the clients' work in this process does
// not delay its requests: what it measures is the service. It keeps one connection for the whole
// run, as a client does, and marks each wait with the phase it fell in.
const PROBE = `
  const http = require('node:http');
  const { parentPort, workerData } = require('node:worker_threads');
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const profile = () =>
    new Promise((resolve, reject) => {
      const request = http.get(workerData.url + '/api/user/profile', { agent, headers: { Authorization: 'Bearer ' + workerData.token } }, (response) => {
        response.resume();
        response.on('end', () => (response.statusCode === 200 ? resolve() : reject(new Error('profile: ' + response.statusCode))));
      });
      request.on('error', reject);
    });
  const waits = [];
  let phase = 'warm-up';
  let running = true;
  parentPort.on('message', (message) => (message === 'stop' ? (running = false) : (phase = message)));
  (async () => {
    while (running) {
      const started = performance.now();
      const asked = phase;
      await profile();
      waits.push([asked, performance.now() - started]);
      // A short pause between requests, as a person clicking around would leave.
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    agent.destroy();
    parentPort.postMessage(waits);
  })();
`;

/** Asks for the profile, one request after another, until stopped; `phase` marks the waits that follow. */
function unrelatedRequests(url, token) {
  const worker = new Worker(PROBE, { eval: true, workerData: { url, token } });
  const result = new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  // A failed request (the service closed the connection) is reported when the probe stops.
  result.catch(() => {});
  return {
    phase: (name) => worker.postMessage(name),
    async stop() {
      worker.postMessage('stop');
      const waits = await result;
      await worker.terminate();
      const worst = (name) => Math.max(0, ...waits.filter(([phase]) => phase === name).map(([, wait]) => wait));
      return { connecting: worst('connecting'), sending: worst('sending') };
    },
  };
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
const round = (value) => Math.round(value * 10) / 10;

/** Absolute milliseconds, comparable across threads. */
const now = () => performance.timeOrigin + performance.now();

/**
 * One thread's share of the clients: it opens their HTTP connections, connects their realtime
 * connections when told, then sends their messages and times the ones they receive. Spreading
 * the clients over threads keeps one busy client loop from adding its own delay to the figures.
 */
async function clientThread({ url, clients, messages }) {
  const sockets = [];
  const latencies = [];
  let received = 0;
  let sendsDone = false;
  const report = () => {
    if (sendsDone && received === clients.length * messages) parentPort.postMessage({ done: latencies });
  };
  for (const client of clients) client.agent = ownConnection();
  await pool(clients, clients.length, (client) =>
    call(url, 'GET', '/api/user/profile', null, client.token, client.agent),
  );
  parentPort.postMessage({ ready: true });
  parentPort.on('message', async (command) => {
    if (command === 'connect') {
      await Promise.all(
        clients.map(
          (client) =>
            new Promise((resolve, reject) => {
              const socket = io(url, { transports: ['websocket'], forceNew: true, reconnection: false });
              sockets.push(socket);
              socket.once('onlineUsers', () => resolve());
              socket.once('connect_error', reject);
              socket.on('connect', () => socket.emit('authenticate', { token: client.token }));
              socket.on('receiveMessage', (message) => {
                const match = /^bench \S+ (\d+(?:\.\d+)?)$/.exec(message.content);
                if (!match) return;
                latencies.push(now() - Number(match[1]));
                received += 1;
                report();
              });
            }),
        ),
      );
      parentPort.postMessage({ connected: true });
    } else if (command === 'send') {
      await Promise.all(
        clients.map(async (client, i) => {
          for (let m = 0; m < messages; m += 1) {
            const { message } = await call(
              url,
              'POST',
              '/api/directmessages/send',
              {
                receiverId: client.receiverId,
                content: `bench ${client.index}/${m} ${now()}`,
                clientMessageId: `temp_${client.index}_${m}`,
              },
              client.token,
              client.agent,
            );
            sockets[i].emit('send-message', { receiverId: client.receiverId, message: { _id: message._id } });
          }
        }),
      );
      sendsDone = true;
      report();
    } else if (command === 'stop') {
      for (const socket of sockets) socket.disconnect();
      for (const client of clients) client.agent.destroy();
      parentPort.close();
    }
  });
}

/** Starts the client threads and hands them commands; each answer is awaited from all of them. */
function clientThreads(url, accounts) {
  const count = Math.min(THREADS, accounts.length);
  const workers = Array.from({ length: count }, (_, t) => {
    const clients = accounts
      .map((account, index) => ({
        index,
        token: account.token,
        receiverId: accounts[(index + 1) % accounts.length].user._id,
      }))
      .filter((_, index) => index % count === t);
    return new Worker(new URL(import.meta.url), { workerData: { url, clients, messages: MESSAGES } });
  });
  const answer = (key) =>
    within(
      Promise.all(
        workers.map(
          (worker) =>
            new Promise((resolve, reject) => {
              const listener = (message) => {
                if (!(key in message)) return;
                worker.off('message', listener);
                resolve(message[key]);
              };
              worker.on('message', listener);
              worker.once('error', reject);
            }),
        ),
      ),
      key,
    );
  const ready = answer('ready');
  return {
    ready,
    async command(name, key) {
      const answers = answer(key);
      for (const worker of workers) worker.postMessage(name);
      return answers;
    },
    async stop() {
      for (const worker of workers) worker.postMessage('stop');
      await Promise.all(workers.map((worker) => worker.terminate()));
    },
  };
}

async function main() {
  const service = await startService();
  const { url } = service;
  let threads = null;
  try {
    const stamp = Date.now();
    const accounts = await pool(
      Array.from({ length: CLIENTS + 1 }, (_, i) => i),
      8,
      (i) =>
        call(url, 'POST', '/api/auth/register', {
          name: `Bench ${i}`,
          email: `bench${i}-${stamp}@example.com`,
          password: 'bench password',
        }),
    );
    const bystander = accounts.pop();
    // A ring of friendships, so that presence has someone to reach.
    await pool(accounts, 8, async (account, i) => {
      const next = accounts[(i + 1) % CLIENTS];
      await call(url, 'POST', '/api/friends/add', { userId: next.user._id }, account.token);
      await call(url, 'POST', '/api/friends/accept', { userId: account.user._id }, next.token);
    });
    const probe = unrelatedRequests(url, bystander.token);
    // Every client has its HTTP connection open before the measured part, as a signed-in client has.
    threads = clientThreads(url, accounts);
    await threads.ready;
    const rssBefore = rssMiB(service.child.pid);

    // Everyone connects at once while the bystander keeps asking.
    probe.phase('connecting');
    const connectStarted = performance.now();
    await threads.command('connect', 'connected');
    const connectMs = performance.now() - connectStarted;

    // Each client sends its messages to the next one, one after another.
    probe.phase('sending');
    const sendStarted = performance.now();
    const latencies = (await threads.command('send', 'done')).flat();
    const sendMs = performance.now() - sendStarted;
    const worst = await probe.stop();
    const rssAfter = rssMiB(service.child.pid);

    const result = {
      when: new Date().toISOString(),
      clients: CLIENTS,
      messagesPerClient: MESSAGES,
      connectMs: round(connectMs),
      sendsPerSecond: round((CLIENTS * MESSAGES) / (sendMs / 1000)),
      deliveryP50Ms: round(percentile(latencies, 50)),
      deliveryP99Ms: round(percentile(latencies, 99)),
      worstUnrelatedWhileConnectingMs: round(worst.connecting),
      worstUnrelatedWhileSendingMs: round(worst.sending),
      rssBeforeMiB: round(rssBefore),
      rssAfterMiB: round(rssAfter),
    };
    const aims = {
      worstUnrelatedWhileConnectingMs: 250,
      worstUnrelatedWhileSendingMs: 250,
      deliveryP99Ms: 500,
    };
    for (const [name, value] of Object.entries(result)) {
      const aim = aims[name];
      console.log(`${name.padEnd(34)} ${String(value).padStart(12)}${aim ? `   (aim: under ${aim})` : ''}`);
    }
    fs.mkdirSync(path.dirname(outFile), { recursive: true });
    const runs = fs.existsSync(outFile) ? JSON.parse(fs.readFileSync(outFile, 'utf8')) : [];
    runs.push(result);
    fs.writeFileSync(outFile, `${JSON.stringify(runs, null, 2)}\n`);
  } finally {
    await threads?.stop();
    service.child.kill('SIGTERM');
    await new Promise((resolve) => service.child.once('exit', resolve));
    fs.rmSync(service.dataDir, { recursive: true, force: true });
  }
}

if (isMainThread) {
  const guard = setTimeout(() => {
    console.error(`the benchmark took longer than ${RUN_LIMIT_MS} ms`);
    process.exit(1);
  }, RUN_LIMIT_MS);
  guard.unref();
  main().then(
    () => process.exit(0),
    (error) => {
      console.error(error);
      process.exit(1);
    },
  );
} else {
  clientThread(workerData).catch((error) => {
    console.error(error);
    process.exit(1);
  });
}
