// One connection floods the realtime service, kind by kind, with the service's default budgets:
// 20,000 "userTyping", 3,000 "initiate-call" and 3,000 "p2p:file-offer" to a user who is no
// friend, 300 "webrtc-offer" of 190 KB inside a call, 1,000 "voice-channel-join" flips between
// two rooms of a group whose 20 other members are connected - each spread over 10 s. When the
// service closes the flooding connection, the flood goes on over a new one, as an attacker
// would. Meanwhile an unrelated user asks for its profile every 100 ms (on a thread of its own).
// Prints, per kind, the bystander's worst wait during the flood beside its worst wait in a quiet
// phase of the same run (before and after the floods), what reached the target, how often the flooder was closed, and the
// service's resident memory before and after; appends the run to
// $BUILD/artifacts/bench-realtime-flood.json (BUILD defaults to build). Nothing fails on a slow
// figure.
//   node bench/realtime_flood.mjs
//   FLOOD_SECONDS   length of each flood and of the quiet phases (default 10)
//   FLOOD_KINDS     only these kinds, comma-separated ("typing,room joins"; default all)
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Worker } from 'node:worker_threads';
import { memoryKb } from '../tests/lib/processes.js';
import { startService } from '../tests/lib/service.js';
import { buildDir } from '../tests/lib/util.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { io } = createRequire(path.join(root, 'service', 'package.json'))('socket.io-client');
const outFile = path.join(buildDir, 'artifacts', 'bench-realtime-flood.json');
const SECONDS = Number(process.env.FLOOD_SECONDS ?? 10);
if (!(SECONDS > 0)) throw new Error('FLOOD_SECONDS must be a positive number');
const TICK_MS = 50;
const VIEWERS = 20;

// The bystander: one keep-alive connection, a profile request every 100 ms, each wait marked
// with the phase it started in.
const PROBE = `
  const http = require('node:http');
  const { parentPort, workerData } = require('node:worker_threads');
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const waits = [];
  let phase = 'setup';
  let running = true;
  parentPort.on('message', (m) => (m === 'stop' ? (running = false) : (phase = m)));
  const ask = () => new Promise((resolve, reject) => {
    const request = http.get(workerData.url + '/api/user/profile', { agent, headers: { Authorization: 'Bearer ' + workerData.token } }, (response) => {
      response.resume();
      response.on('end', () => (response.statusCode === 200 ? resolve() : reject(new Error('profile: ' + response.statusCode))));
    });
    request.on('error', reject);
  });
  (async () => {
    while (running) {
      const asked = phase;
      const started = performance.now();
      await ask();
      const wait = performance.now() - started;
      waits.push([asked, wait]);
      await new Promise((resolve) => setTimeout(resolve, Math.max(0, 100 - wait)));
    }
    agent.destroy();
    parentPort.postMessage(waits);
  })();
`;

function bystander(url, token) {
  const worker = new Worker(PROBE, { eval: true, workerData: { url, token } });
  const waits = new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  return {
    phase: (name) => worker.postMessage(name),
    async stop() {
      worker.postMessage('stop');
      const all = await waits;
      await worker.terminate();
      return (phase) => Math.max(0, ...all.filter(([p]) => p === phase).map(([, wait]) => wait));
    },
  };
}

/** A signed-in realtime connection, after its "onlineUsers". */
function connect(url, token) {
  return new Promise((resolve, reject) => {
    const socket = io(url, { transports: ['websocket'], forceNew: true, reconnection: false });
    socket.once('onlineUsers', () => resolve(socket));
    socket.once('connect_error', reject);
    socket.on('connect', () => socket.emit('authenticate', { token }));
  });
}

const emitAck = (socket, event, payload) => new Promise((resolve) => socket.emit(event, payload, resolve));
/** CPU time the process used so far, in ms (user and system, from /proc). */
function cpuMs(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
}
const rssMiB = (pid) => Math.round((memoryKb(pid)?.rss ?? 0) / 102.4) / 10;
const round = (value) => Math.round(value * 10) / 10;

async function main() {
  const service = await startService({ label: 'realtime-flood', accessTokenTtl: 3600 });
  const url = service.origin;
  const pid = service.child.pid;
  try {
    const flooder = await service.account('flooder');
    const target = await service.account('target');
    const quiet = await service.account('bystander');
    const viewers = [];
    for (let i = 0; i < VIEWERS; i += 1) viewers.push(await service.account(`viewer${i}`));
    const asFlooder = (method, route, body) => service.request(method, route, body, flooder.token);
    const groupId = (await asFlooder('POST', '/api/groups', { groupName: 'Taşkın', isOpen: true })).body.group._id;
    for (const viewer of viewers) await service.request('POST', `/api/groups/${groupId}/join`, {}, viewer.token);
    const rooms = [];
    for (const channelName of ['Bir', 'İki']) {
      rooms.push((await asFlooder('POST', `/api/groups/${groupId}/channels`, { channelName, channelType: 'voice' })).body.channel._id);
    }

    const targetSocket = await connect(url, target.token);
    const viewerSockets = await Promise.all(viewers.map((viewer) => connect(url, viewer.token)));
    const delivered = new Map();
    // Only the flood's own deliveries count, not those of a connection's preparation.
    let counting = false;
    const count = (event) => counting && delivered.set(event, (delivered.get(event) ?? 0) + 1);
    for (const event of ['userTyping', 'incoming-call', 'p2p:file-offer', 'webrtc-offer']) targetSocket.on(event, () => count(event));
    for (const socket of viewerSockets) socket.on('voice-channel-update', () => count('voice-channel-update'));

    const probe = bystander(url, quiet.token);
    const rest = async (phase) => {
      probe.phase(phase);
      await new Promise((resolve) => setTimeout(resolve, SECONDS * 1000));
    };
    await rest('quiet');

    const sdp = 'v'.repeat(190_000);
    let transfers = 0;
    const kinds = [
      { kind: 'typing', total: 20_000, received: 'userTyping', send: (s, i) => s.emit('userTyping', { receiverId: target.id, isTyping: i % 2 === 0 }) },
      { kind: 'call starts', total: 3000, received: 'incoming-call', send: (s) => s.emit('initiate-call', { receiverId: target.id, isVideoCall: false }) },
      {
        kind: 'transfer offers',
        total: 3000,
        received: 'p2p:file-offer',
        send: (s) => {
          transfers += 1;
          s.emit('p2p:file-offer', {
            transferId: `p2p_${transfers.toString(36)}_${Date.now().toString(36)}`,
            to: target.id,
            fileName: 'rapor.pdf',
            fileSize: 70_000,
            fileType: 'application/pdf',
            totalChunks: 2,
            fileHash: 'a'.repeat(64),
          });
        },
      },
      {
        kind: 'signalling bytes',
        total: 300,
        received: 'webrtc-offer',
        // Each connection of the flooder rings and is answered first: the offers are relayed only inside a call.
        prepare: async (s) => {
          const ringing = new Promise((resolve) => targetSocket.once('incoming-call', resolve));
          s.emit('initiate-call', { receiverId: target.id, isVideoCall: false });
          await ringing;
          const accepted = new Promise((resolve) => s.once('call-accepted', resolve));
          targetSocket.emit('accept-call', { callerId: flooder.id });
          await accepted;
        },
        send: (s) => s.emit('webrtc-offer', { to: target.id, offer: { type: 'offer', sdp } }),
      },
      {
        kind: 'room joins',
        total: 1000,
        received: 'voice-channel-update',
        send: (s, i) => void emitAck(s, 'voice-channel-join', { groupId, channelId: rooms[i % 2] }),
      },
    ];

    const results = [];
    const only = process.env.FLOOD_KINDS?.split(',');
    for (const { kind, total, received, send, prepare } of kinds.filter((k) => !only || only.includes(k.kind))) {
      const rssBefore = rssMiB(pid);
      const cpuBefore = cpuMs(pid);
      delivered.set(received, 0);
      let closed = 0;
      let refusals = 0;
      const open = async () => {
        counting = false;
        const socket = await connect(url, flooder.token);
        socket.on('realtime-error', () => (refusals += 1));
        socket.on('disconnect', () => (closed += 1));
        await prepare?.(socket);
        counting = true;
        return socket;
      };
      let socket = await open();
      probe.phase(kind);
      const perTick = total / ((SECONDS * 1000) / TICK_MS);
      const started = performance.now();
      let sent = 0;
      while (sent < total) {
        const due = Math.min(total, Math.ceil(((performance.now() - started) / TICK_MS + 1) * perTick));
        if (!socket.connected) socket = await open();
        for (; sent < due; sent += 1) send(socket, sent);
        await new Promise((resolve) => setTimeout(resolve, TICK_MS));
      }
      // What was sent has been handled once a ping comes back.
      await new Promise((resolve) => {
        socket.once('pong-response', resolve);
        socket.once('disconnect', resolve);
        socket.emit('ping-request', { timestamp: Date.now() });
      });
      await new Promise((resolve) => targetSocket.once('pong-response', resolve).emit('ping-request', { timestamp: 1 }));
      counting = false;
      probe.phase(`after ${kind}`);
      socket.disconnect();
      results.push({
        kind,
        sent: total,
        delivered: delivered.get(received) ?? 0,
        refusals,
        closed,
        serviceCpuMs: Math.round(cpuMs(pid) - cpuBefore),
        rssBefore,
        rssAfter: rssMiB(pid),
      });
    }
    await rest('quiet again');
    const worst = await probe.stop();
    // Without a flood: the worse of the quiet phases before and after the floods.
    const quietWorst = Math.max(worst('quiet'), worst('quiet again'));
    const report = {
      when: new Date().toISOString(),
      seconds: SECONDS,
      worstQuietMs: round(quietWorst),
      kinds: results.map((r) => ({ ...r, worstMs: round(worst(r.kind)) })),
    };
    console.log(`bystander's worst wait without a flood (before and after the floods): ${report.worstQuietMs} ms`);
    console.log('kind               sent  delivered  refusals  closed  service CPU ms  worst ms  (aim: < 2 x quiet)  RSS MiB before -> after');
    for (const r of report.kinds) {
      console.log(
        `${r.kind.padEnd(17)} ${String(r.sent).padStart(6)} ${String(r.delivered).padStart(10)} ${String(r.refusals).padStart(9)} ` +
          `${String(r.closed).padStart(7)} ${String(r.serviceCpuMs).padStart(15)} ${String(r.worstMs).padStart(9)}  ${r.worstMs <= 2 * quietWorst ? 'within' : 'OVER  '}              ` +
          `${r.rssBefore} -> ${r.rssAfter}`,
      );
    }
    fs.mkdirSync(path.dirname(outFile), { recursive: true });
    const runs = fs.existsSync(outFile) ? JSON.parse(fs.readFileSync(outFile, 'utf8')) : [];
    runs.push(report);
    fs.writeFileSync(outFile, `${JSON.stringify(runs, null, 2)}\n`);
    for (const socket of [targetSocket, ...viewerSockets]) socket.disconnect();
  } finally {
    await service.dispose();
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
