// What this machine's Chromium itself does, without our pages, service or signalling, so the
// transfer and voice-room figures can be read against it:
//   - a data channel between two pages: 64 KiB messages, each after a small JSON header, queued up
//     to 8 MiB (the transfer engine's rule), once with both pages in one browser and once in two
//     browsers (the transfer benchmark's layout);
//   - a full mesh of n pages (contexts of one browser, fake microphone, the peer-connection
//     settings the web interface uses without a service list), every pair set up at once by this
//     driver handing the descriptions over: time until every page holds n−1 connected
//     connections with inbound audio bytes.
// Nothing here fails on a slow figure; it prints and appends to $BUILD/artifacts/bench-floor.json.
//   node bench/webrtc_floor.mjs
//   FLOOR_MB      data channel volume in MiB (default 50)
//   FLOOR_RUNS    runs per figure, the median is printed (default 5)
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { CHROMIUM, CHROMIUM_FLAGS } from '../tests/lib/chromium.js';
import { appendRun, median, positive, printRows, round, stats } from './figures.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(path.join(root, 'tests', 'e2e', 'package.json'))('playwright-core');
const outFile = path.resolve(root, process.env.BUILD || 'build', 'artifacts', 'bench-floor.json');

const MB = positive('FLOOR_MB', 50);
const RUNS = positive('FLOOR_RUNS', 5);
const MESH_SIZES = [4, 6];
// A mesh not up by then is counted as not meshed (the pages are reloaded before the next run).
const MESH_WAIT_MS = 60_000;
const NO_MDNS = '--disable-features=WebRtcHideLocalIpsWithMdns';
// http://localhost is a secure context, so the page may capture the fake microphone.
const ORIGIN = 'http://localhost:9/';
const CONFIG = { iceServers: [], bundlePolicy: 'max-bundle', rtcpMuxPolicy: 'require', iceCandidatePoolSize: 4 };

const launch = () => chromium.launch({ executablePath: CHROMIUM, headless: true, args: [...CHROMIUM_FLAGS, NO_MDNS] });

async function blankPage(browser) {
  const context = await browser.newContext();
  await context.route(ORIGIN, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>floor</title>' }));
  const page = await context.newPage();
  await page.goto(ORIGIN);
  return page;
}

/** A local description with every candidate in it (loopback gathers in milliseconds). */
function describe() {
  window.__complete = (pc) =>
    new Promise((resolve) => {
      const done = () => pc.iceGatheringState === 'complete' && resolve(pc.localDescription.toJSON());
      pc.addEventListener('icegatheringstatechange', done);
      done();
    });
}

async function dataChannelMBps(pageA, pageB) {
  for (const page of [pageA, pageB]) await page.evaluate(describe);
  const offer = await pageA.evaluate(async (config) => {
    window.pc = new RTCPeerConnection(config);
    window.ch = pc.createDataChannel('floor', { ordered: true });
    ch.binaryType = 'arraybuffer';
    await pc.setLocalDescription(await pc.createOffer());
    return __complete(pc);
  }, CONFIG);
  const answer = await pageB.evaluate(
    async ({ config, offer, bytes }) => {
      window.pc = new RTCPeerConnection(config);
      window.arrived = new Promise((resolve) => {
        pc.ondatachannel = ({ channel }) => {
          let got = 0;
          channel.binaryType = 'arraybuffer';
          channel.onmessage = ({ data }) => {
            if (typeof data !== 'string') got += data.byteLength;
            if (got >= bytes) resolve();
          };
        };
      });
      await pc.setRemoteDescription(offer);
      await pc.setLocalDescription(await pc.createAnswer());
      return __complete(pc);
    },
    { config: CONFIG, offer, bytes: MB * 1024 * 1024 },
  );
  await pageA.evaluate(async (answer) => {
    await pc.setRemoteDescription(answer);
    if (ch.readyState !== 'open') await new Promise((resolve) => ch.addEventListener('open', resolve, { once: true }));
  }, answer);
  const began = Date.now();
  const arrived = pageB.evaluate(() => arrived);
  await pageA.evaluate(async (chunks) => {
    const HIGH = 8 * 1024 * 1024;
    ch.bufferedAmountLowThreshold = 2 * 1024 * 1024;
    const chunk = new ArrayBuffer(65536);
    for (let i = 0; i < chunks; i++) {
      if (ch.bufferedAmount > HIGH) await new Promise((resolve) => ch.addEventListener('bufferedamountlow', resolve, { once: true }));
      ch.send(JSON.stringify({ type: 'chunk-header', index: i }));
      ch.send(chunk.slice(0));
    }
  }, MB * 16);
  await arrived;
  const mbps = (MB * 1024 * 1024) / 1e6 / ((Date.now() - began) / 1000);
  for (const page of [pageA, pageB]) await page.evaluate(() => pc.close());
  return mbps;
}

/** Installed in each mesh page: its microphone, its connections by peer, and a watch. */
function meshPage() {
  window.__peers = new Map();
  window.__mic = navigator.mediaDevices.getUserMedia({ audio: true });
  window.__connection = async (peer, config) => {
    const pc = new RTCPeerConnection(config);
    const stream = await __mic;
    for (const track of stream.getTracks()) pc.addTrack(track, stream);
    __peers.set(peer, pc);
    return pc;
  };
  window.__offer = async (peer, config) => {
    const pc = await __connection(peer, config);
    await pc.setLocalDescription(await pc.createOffer());
    return __complete(pc);
  };
  window.__answer = async (peer, config, offer) => {
    const pc = await __connection(peer, config);
    await pc.setRemoteDescription(offer);
    await pc.setLocalDescription(await pc.createAnswer());
    return __complete(pc);
  };
  window.__meshed = (n) =>
    new Promise((resolve) => {
      const check = async () => {
        const all = [...__peers.values()];
        if (all.length === n && all.every((pc) => pc.connectionState === 'connected')) {
          const flowing = await Promise.all(
            all.map(async (pc) => {
              let bytes = 0;
              (await pc.getStats()).forEach((s) => {
                if (s.type === 'inbound-rtp' && s.kind === 'audio') bytes += s.bytesReceived ?? 0;
              });
              return bytes > 0;
            }),
          );
          if (flowing.every(Boolean)) return resolve(Date.now());
        }
        setTimeout(check, 10);
      };
      void check();
    });
}

async function meshMs(pages) {
  const n = pages.length;
  for (const page of pages) await page.reload();
  for (const page of pages) await page.evaluate(describe);
  const began = Date.now();
  await Promise.all(pages.map((page) => page.evaluate(meshPage)));
  const meshed = pages.map((page) => page.evaluate((n) => __meshed(n), n - 1));
  // Left pending when the run is given up; the next run's reload ends them.
  for (const watch of meshed) watch.catch(() => undefined);
  const pairs = [];
  for (let i = 0; i < n; i++) for (let j = i + 1; j < n; j++) pairs.push([i, j]);
  const signalled = Promise.all(
    pairs.map(async ([i, j]) => {
      const offer = await pages[i].evaluate(({ j, config }) => __offer(j, config), { j, config: CONFIG });
      const answer = await pages[j].evaluate(({ i, config, offer }) => __answer(i, config, offer), { i, config: CONFIG, offer });
      await pages[i].evaluate(({ j, answer }) => __peers.get(j).setRemoteDescription(answer), { j, answer });
    }),
  );
  // A failed set-up (the browser refusing a description under load) counts as not meshed.
  const set = signalled.catch((error) => {
    console.error(`warning: mesh of ${n} not set up: ${error.message.split('\n')[0]}`);
    return null;
  });
  if ((await withTimeout(set)) === null) return null;
  const times = await withTimeout(Promise.all(meshed));
  return times === null ? null : Math.max(...times) - began;
}

/** Resolves with null when `promise` has not settled within MESH_WAIT_MS. */
function withTimeout(promise) {
  let timer;
  const limit = new Promise((resolve) => {
    timer = setTimeout(() => resolve(null), MESH_WAIT_MS);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

const result = { date: new Date().toISOString(), cpus: os.cpus().length, runs: RUNS, megabytes: MB };
const browsers = [];
try {
  browsers.push(await launch(), await launch());
  const [one, two] = browsers;
  const sameA = await blankPage(one);
  const sameB = await blankPage(one);
  const otherB = await blankPage(two);
  const same = [];
  const apart = [];
  for (let i = 0; i < RUNS; i++) {
    same.push(await dataChannelMBps(sameA, sameB));
    apart.push(await dataChannelMBps(sameA, otherB));
  }
  result.dataChannelMBps = { oneBrowser: stats(same), twoBrowsers: stats(apart) };
  await two.close();
  browsers.pop();

  result.meshMs = {};
  const pages = [];
  for (const n of MESH_SIZES) {
    while (pages.length < n) pages.push(await blankPage(one));
    const times = [];
    let failed = 0;
    for (let i = 0; i < RUNS; i++) {
      const ms = await meshMs(pages).catch((error) => {
        console.error(`warning: mesh of ${n}: ${error.message.split('\n')[0]}`);
        return null;
      });
      if (ms === null) failed += 1;
      else times.push(ms);
    }
    result.meshMs[n] = { ...(times.length ? stats(times) : {}), notMeshedInTime: failed };
  }
  result.loadAverage = os.loadavg().map((x) => round(x));

  console.log(`\n== this machine's WebRTC floor (Chromium alone, loopback; load ${result.loadAverage.join(' / ')} on ${result.cpus} cores)`);
  printRows([
    [`data channel, ${MB} MiB, pages in one browser (MB/s, median of ${RUNS})`, round(median(same)), ''],
    [`data channel, ${MB} MiB, pages in two browsers (MB/s, median of ${RUNS})`, round(median(apart)), ''],
    ...MESH_SIZES.map((n) => [
      `audio mesh of ${n} pages in one browser, set up at once (ms, median of ${RUNS})`,
      result.meshMs[n].median ?? '-',
      `min ${result.meshMs[n].min ?? '-'}, max ${result.meshMs[n].max ?? '-'}` +
        (result.meshMs[n].notMeshedInTime ? `; ${result.meshMs[n].notMeshedInTime} not meshed within ${MESH_WAIT_MS / 1000} s` : ''),
    ]),
  ], 74);
  appendRun(outFile, result);
} finally {
  for (const browser of browsers) await browser.close().catch(() => undefined);
}
