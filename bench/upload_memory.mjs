// The stand-in service's memory under many large bodies at once: SENDS concurrent direct-message
// sends, each carrying one file of 52,428,800 bytes as Base64 in JSON (about 73 MB, as the web
// interface sends it), then the same number of 20 MB story uploads. Prints the service's
// resident memory before, at its peak (sampled every 20 ms) and after, and the answers' statuses.
// The service runs on a free port with a private data folder; nothing here fails on a figure.
//   node bench/upload_memory.mjs
//   UPLOAD_BENCH_SENDS   concurrent sends (default 24)
//   UPLOAD_BENCH_LOG=1   show the service's own output
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const SENDS = Number(process.env.UPLOAD_BENCH_SENDS ?? 24);
const FILE_BYTES = 52_428_800;

function startService() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-bench-upload-'));
  const child = spawn(process.execPath, ['--import', 'tsx', 'src/index.ts'], {
    cwd: path.join(root, 'service'),
    env: {
      ...process.env,
      VELMORA_SERVICE_PORT: '0',
      VELMORA_SERVICE_DATA: dataDir,
      VELMORA_TRACKER_PORT: 'off',
      VELMORA_UPLOAD_BYTES_PER_MINUTE: String(2 ** 40),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  child.stderr.on('data', (chunk) => {
    log += chunk;
    if (process.env.UPLOAD_BENCH_LOG) process.stderr.write(chunk);
  });
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      log += chunk;
      const match = /listening on (http:\/\/127\.0\.0\.1:(\d+))/.exec(log);
      if (match) resolve({ child, dataDir, url: match[1] });
    });
    child.once('exit', (code) => reject(new Error(`service exited (${code}):\n${log}`)));
  });
}

const rssMiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

const quieted = new WeakSet();

function post(url, route, token, body) {
  return new Promise((resolve) => {
    const request = http.request(
      url + route,
      {
        method: 'POST',
        headers: {
          'Content-Type': 'application/json',
          'Content-Length': Buffer.byteLength(body),
          ...(token ? { Authorization: `Bearer ${token}` } : {}),
        },
      },
      (answer) => {
        let text = '';
        answer.on('data', (chunk) => (text += chunk));
        answer.on('end', () => resolve({ status: answer.statusCode, text }));
        if (answer.statusCode >= 400) answer.on('end', () => process.env.UPLOAD_BENCH_LOG && console.log(answer.statusCode, text));
      },
    );
    request.on('error', (error) => resolve({ status: `error ${error.code}`, text: '' }));
    // A refusal may come before the whole body went out; the rest of the write then fails on the socket.
    request.on('socket', (socket) => {
      if (!quieted.has(socket)) socket.on('error', () => undefined);
      quieted.add(socket);
    });
    request.end(body);
  });
}

async function register(url, name) {
  const email = `${name}-${Date.now()}@example.com`;
  const answer = await post(url, '/api/auth/register', null, JSON.stringify({ name, email, password: 'correct horse battery' }));
  return JSON.parse(answer.text);
}

async function burst(service, label, bodies) {
  const before = rssMiB(service.child.pid);
  let peak = before;
  const sampler = setInterval(() => (peak = Math.max(peak, rssMiB(service.child.pid))), 20);
  const started = Date.now();
  const answers = await Promise.all(bodies.map(([route, token, body]) => post(service.url, route, token, body)));
  clearInterval(sampler);
  const statuses = {};
  for (const answer of answers) statuses[answer.status] = (statuses[answer.status] ?? 0) + 1;
  // Settled: what the service keeps once the burst is over.
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const after = rssMiB(service.child.pid);
  console.log(
    `${label}: RSS before ${before.toFixed(0)} MiB, peak ${peak.toFixed(0)} MiB, after ${after.toFixed(0)} MiB; ` +
      `${((Date.now() - started) / 1000).toFixed(1)} s; statuses ${JSON.stringify(statuses)}`,
  );
}

const service = await startService();
try {
  const senders = [];
  for (let i = 0; i < SENDS; i++) senders.push(await register(service.url, `sender${i}`));
  const receiver = await register(service.url, 'receiver');
  const file = Buffer.alloc(FILE_BYTES, 7).toString('base64');
  const send = JSON.stringify({
    receiverId: receiver.user._id,
    content: '',
    messageType: 'file',
    attachments: [{ fileName: 'rapor.bin', fileSize: FILE_BYTES, mimeType: 'application/octet-stream', messageType: 'file', fileData: file }],
  });
  console.log(`direct-message body: ${(Buffer.byteLength(send) / 1048576).toFixed(1)} MiB`);
  await burst(service, `${SENDS} concurrent direct-message sends`, senders.map((s) => ['/api/directmessages/send', s.token, send]));

  const video = Buffer.alloc(15 * 1024 * 1024, 7);
  Buffer.from([0x1a, 0x45, 0xdf, 0xa3]).copy(video);
  const story = JSON.stringify({ type: 'video/webm', base64: video.toString('base64'), fileName: 'a.webm' });
  await burst(service, `${SENDS} concurrent story uploads (${(story.length / 1048576).toFixed(1)} MiB)`, senders.map((s) => ['/api/stories/media', s.token, story]));
} finally {
  service.child.kill();
  fs.rmSync(service.dataDir, { recursive: true, force: true });
}
