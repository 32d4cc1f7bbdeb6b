// Group voice rooms in the built web interface: the participants are contexts of shared headless
// Chromiums (each context its own renderer process, storage and fake microphone), on loopback with
// the stand-in service. Measures:
//   - the time from n simultaneous clicks on the voice channel until every page holds n−1
//     connected connections, each with inbound audio bytes (median of the runs, n = 4 and 6);
//   - each page's JS heap after a warm-up join/leave and after the timed join/leave cycles;
//   - rooms of 6 and of 4 held with the view shown and minimised: CPU time and memory per
//     participant (the browsers' totals divided by the participants), each page's JS heap after a
//     forced collection at minute 1 and at the end.
// Prints the figures beside the aims and appends a run to $BUILD/artifacts/bench-voice.json.
// Nothing here fails on a slow figure.
//   node bench/voice_mesh.mjs
//   VELMORA_E2E_PORT       service port of the test build (see tests/e2e/README.md)
//   VOICE_BENCH_RUNS       timed joins per room size (default 10)
//   VOICE_BENCH_BROWSERS   how many Chromiums share the participants (default 1: a machine with few
//                          cores cannot run one whole browser per participant)
//   VOICE_BENCH_TRACE=1    print every page's mesh trace for a join slower than its aim
//   VOICE_BENCH_SECONDS    how long each room is held (default 300; first sample at 60 s, or
//                          halfway for shorter rooms)
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { CHROMIUM, CHROMIUM_FLAGS, startE2E } from '../tests/e2e/lib/harness.js';
import { openApp, signInViaUi, waitForMainLayout, waitForStore } from '../tests/e2e/lib/ui.js';
import { memoryKb } from '../tests/lib/processes.js';
import { appendRun, heapUsed, median, mib, positive, printRows, round, stats } from './figures.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
// The browser driver the end-to-end tests install.
const { chromium } = createRequire(path.join(root, 'tests', 'e2e', 'package.json'))('playwright-core');
const outFile = path.resolve(root, process.env.BUILD || 'build', 'artifacts', 'bench-voice.json');

const RUNS = positive('VOICE_BENCH_RUNS', 10);
const BROWSERS = positive('VOICE_BENCH_BROWSERS', 1);
const TRACE = process.env.VOICE_BENCH_TRACE === '1';
const SECONDS = positive('VOICE_BENCH_SECONDS', 300);
const FIRST_SAMPLE_S = Math.min(60, SECONDS / 2);
const SIZES = [4, 6];
const AIMS = { meshedMs: { 4: 2000, 6: 3000 }, heapGrowthMiB: 0 };
const WAIT_MS = 90_000;

/**
 * Installed before page scripts: keeps the page's open connections (a closed one is let go, so
 * the list itself holds nothing across cycles) and `window.__meshWatch(n)`, which resolves with the
 * page clock once the page holds n connected connections, each with inbound audio bytes.
 */
function meshWatchScript() {
  const Native = window.RTCPeerConnection;
  const open = new Set();
  window.__openPeers = open;
  window.RTCPeerConnection = class extends Native {
    constructor(...args) {
      super(...args);
      open.add(this);
      const born = Date.now();
      this.__states = [];
      this.addEventListener('connectionstatechange', () =>
        this.__states.push(`${this.connectionState}@${Date.now() - born}`),
      );
    }
    close() {
      open.delete(this);
      super.close();
    }
  };
  window.__meshWatch = (n) =>
    new Promise((resolve) => {
      const check = async () => {
        const peers = [...open].filter((pc) => pc.connectionState !== 'closed');
        if (peers.length === n && peers.every((pc) => pc.connectionState === 'connected')) {
          const flowing = await Promise.all(
            peers.map(async (pc) => {
              let bytes = 0;
              (await pc.getStats()).forEach((s) => {
                if (s.type === 'inbound-rtp' && (s.kind ?? s.mediaType) === 'audio') bytes += s.bytesReceived ?? 0;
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

/**
 * The shared browsers: participants are spread over `BROWSERS` headless Chromiums, each participant
 * in a context of its own (its own renderer process, storage and fake devices).
 */
async function launchBrowsers() {
  const browsers = [];
  for (let i = 0; i < BROWSERS; i++) {
    const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
    browsers.push({ browser, cdp: await browser.newBrowserCDPSession(), people: [] });
  }
  return browsers;
}

/** One participant, signed in, in a new context of `host`. */
async function participant(env, account, host) {
  const context = await host.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const p = { account, context };
  try {
    await context.addInitScript(meshWatchScript);
    p.page = await context.newPage();
    // The mesh's own account of its decisions, kept to explain a slow join.
    p.trace = [];
    p.page.on('console', (message) => {
      if (message.text().startsWith('[voice-mesh]')) p.trace.push([Date.now(), message.text()]);
    });
    await openApp(env, p.page);
    await signInViaUi(p.page, account);
    await waitForMainLayout(p.page);
    await waitForStore(p.page, (s) => s.socketConnected, 'a connected realtime connection');
    p.cdp = await context.newCDPSession(p.page);
    await p.cdp.send('HeapProfiler.enable');
    host.people.push(p);
    return p;
  } catch (error) {
    await context.close().catch(() => undefined);
    throw error;
  }
}

async function openGroup(page, groupName) {
  await page.getByRole('button', { name: 'Gruplar' }).first().click();
  await page.getByTestId('my-group-row').filter({ hasText: groupName }).first().click();
  await page.getByTestId('group-page').waitFor({ timeout: WAIT_MS });
}

const voiceRoom = (page) => page.evaluate(() => window.__velmoraTest.stores.voice.getState().room);

/**
 * All of `people` click the channel at once; resolves with ms from the first click until all are
 * meshed, or null when they were not within the wait.
 */
async function joinTogether(people, channelId) {
  const n = people.length;
  for (const p of people) p.trace.length = 0;
  const watches = people.map((p) => p.page.evaluate((peers) => window.__meshWatch(peers), n - 1));
  const clicks = await Promise.all(
    people.map((p) =>
      p.page.evaluate((id) => {
        const button = document.querySelector(`[data-testid="channel-tree"] button[data-channel-id="${id}"]`);
        const at = Date.now();
        button.click();
        return at;
      }, channelId),
    ),
  );
  try {
    const meshed = await withTimeout(Promise.all(watches), `${n} pages meshed`);
    const ms = Math.max(...meshed) - Math.min(...clicks);
    if (TRACE && ms > AIMS.meshedMs[n]) printTrace(people, Math.min(...clicks));
    return ms;
  } catch (error) {
    if (TRACE) printTrace(people, Math.min(...clicks));
    console.error(`warning: ${error.message}; what each page holds (connection states, ms after creation):`);
    for (const p of people) console.error(`  ${p.account.name}: ${JSON.stringify(await holding(p.page))}`);
    return null;
  }
}

/** Every page's mesh lines in time order, in ms after the first click. */
function printTrace(people, start) {
  const lines = people.flatMap((p) => p.trace.map(([at, text]) => [at, `${p.account.name}: ${text}`]));
  for (const [at, text] of lines.sort((a, b) => a[0] - b[0])) console.error(`  ${String(at - start).padStart(6)} ${text}`);
}

/** The page's room size and its open connections' state histories. */
const holding = (page) =>
  page
    .evaluate(() => ({
      inRoom: window.__velmoraTest.stores.voice.getState().participants.length,
      connections: [...window.__openPeers].map((pc) => pc.__states.join(' ')),
    }))
    .catch((error) => error.message);

/**
 * Everyone leaves; waits until no page is in a room or holds a connection and every page has
 * heard the room is empty (so the next joins meet nobody left over). A page still joining when
 * the others left is asked again.
 */
async function leaveAll(people, channelId) {
  const empty = (id) => {
    const s = window.__velmoraTest.stores.voice.getState();
    return (
      s.room === null &&
      (s.channels[id]?.users.length ?? 0) === 0 &&
      [...window.__openPeers].every((pc) => pc.connectionState === 'closed')
    );
  };
  for (let attempt = 1; ; attempt++) {
    await Promise.all(
      people.map((p) =>
        // From the room's view, or from the minimised bar.
        p.page.evaluate(() =>
          (
            [...document.querySelectorAll('[data-testid="voice-room"] button')].find(
              (b) => b.textContent.trim() === 'Kanaldan ayrıl',
            ) ?? document.querySelector('[data-testid="voice-minimized-bar"] button[aria-label="Sesten ayrıl"]')
          )?.click(),
        ),
      ),
    );
    try {
      for (const p of people) await p.page.waitForFunction(empty, channelId, { timeout: WAIT_MS / 3 });
      return;
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
}

function withTimeout(promise, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), WAIT_MS);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

const heaps = async (people) => {
  const out = [];
  for (const p of people) out.push(mib(await heapUsed(p.cdp)));
  return out;
};

/**
 * CPU seconds, resident memory of the renderers and proportional memory (shared pages divided
 * among the processes mapping them, so a sum does not count the shared libraries twice) of every
 * process of the shared browsers, as the browsers report them.
 */
async function usage(browsers) {
  const total = { rendererCpu: 0, browserCpu: 0, rendererRssKb: 0, browserPssKb: 0 };
  for (const b of browsers) {
    const { processInfo } = await b.cdp.send('SystemInfo.getProcessInfo');
    for (const { type, id, cpuTime } of processInfo) {
      const memory = memoryKb(id);
      total.browserCpu += cpuTime;
      total.browserPssKb += memory?.pss ?? 0;
      if (type === 'renderer') {
        total.rendererCpu += cpuTime;
        total.rendererRssKb += memory?.rss ?? 0;
      }
    }
  }
  return total;
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function minimise(people) {
  for (const p of people) {
    await p.page.getByRole('button', { name: 'Küçült', exact: true }).click();
    await p.page.getByTestId('voice-minimized-bar').waitFor({ timeout: WAIT_MS });
  }
}

/**
 * `people` join together and stay for SECONDS with the room's view shown or minimised; every
 * figure per participant is the browsers' total divided by the participants (the browsers hold
 * nobody else meanwhile).
 */
async function holdRoom(people, channelId, view, browsers) {
  const n = people.length;
  const meshedMs = await joinTogether(people, channelId);
  if (view === 'minimised') await minimise(people);
  const began = Date.now();
  const until = (seconds) => pause(Math.max(0, began + seconds * 1000 - Date.now()));
  await until(FIRST_SAMPLE_S);
  const first = { at: Date.now(), usage: await usage(browsers), heap: await heaps(people) };
  process.stdout.write(`room of ${n}, view ${view}: sampled at ${FIRST_SAMPLE_S} s, holding until ${SECONDS} s\n`);
  await until(SECONDS);
  const last = { at: Date.now(), usage: await usage(browsers), heap: await heaps(people) };
  const stillInRoom = (await Promise.all(people.map((p) => voiceRoom(p.page)))).every((room) => room !== null);
  await leaveAll(people, channelId);
  const seconds = (last.at - first.at) / 1000;
  const cpu = (kind) => round((100 * (last.usage[kind] - first.usage[kind])) / seconds / n);
  const perParticipantMiB = (kind) => [first, last].map((sample) => round(sample.usage[kind] / 1024 / n));
  return {
    participants: n,
    view,
    seconds: SECONDS,
    firstSampleSeconds: FIRST_SAMPLE_S,
    meshedMs,
    stillInRoom,
    rendererCpuPercentOfOneCore: cpu('rendererCpu'),
    browserCpuPercentOfOneCore: cpu('browserCpu'),
    rendererRssMiB: perParticipantMiB('rendererRssKb'),
    browserPssMiB: perParticipantMiB('browserPssKb'),
    heapMiB: { first: first.heap, end: last.heap },
  };
}

async function main() {
  const env = await startE2E({ accessTokenTtl: 3600 });
  const browsers = await launchBrowsers();
  try {
    const accounts = [];
    for (let i = 0; i < Math.max(...SIZES); i++) accounts.push(await env.registerViaApi());
    const [owner, ...members] = accounts;
    const { group } = await env.request('POST', '/api/groups', { groupName: 'Ses Ölçümü', isOpen: true }, owner.token);
    const { channel } = await env.request(
      'POST',
      `/api/groups/${group._id}/channels`,
      { channelName: 'Sohbet', channelType: 'voice' },
      owner.token,
    );
    for (const member of members) await env.request('POST', `/api/groups/${group._id}/join`, {}, member.token);
    const people = [];
    for (const [i, account] of accounts.entries()) {
      const p = await participant(env, account, browsers[i % browsers.length]);
      people.push(p);
      await openGroup(p.page, group.groupName);
    }
    const four = people.slice(0, 4);

    // A first room warms everything up; the heaps after it are the reference.
    await joinTogether(four, channel._id);
    await leaveAll(four, channel._id);
    const heapWarm = await heaps(four);

    const joins = {};
    const failed = {};
    let heapAfterCycles;
    for (const n of SIZES) {
      joins[n] = [];
      failed[n] = 0;
      for (let i = 0; i < RUNS; i++) {
        const ms = await joinTogether(people.slice(0, n), channel._id);
        if (ms === null) failed[n] += 1;
        else joins[n].push(ms);
        await leaveAll(people.slice(0, n), channel._id);
        process.stdout.write(`${n} in the room, run ${i + 1}/${RUNS}: ${ms === null ? 'not meshed in time' : `meshed in ${ms} ms`}\n`);
      }
      if (n === 4) heapAfterCycles = await heaps(four);
    }

    // Held rooms, largest first; then the extra participants' contexts close, so the browsers
    // hold only the smaller room.
    const held = [];
    for (const n of [...SIZES].sort((a, b) => b - a)) {
      for (const p of people.splice(n)) await p.context.close().catch(() => undefined);
      for (const view of ['shown', 'minimised']) held.push(await holdRoom(people, channel._id, view, browsers));
    }

    const result = {
      date: new Date().toISOString(),
      // The machine's load while measuring (1, 5 and 15 minutes): figures from a busy machine say little.
      loadAverage: os.loadavg().map((x) => round(x)),
      cpus: os.cpus().length,
      browsers: BROWSERS,
      runs: RUNS,
      meshedMs: Object.fromEntries(
        SIZES.map((n) => [n, { ...(joins[n].length ? stats(joins[n]) : {}), notMeshedInTime: failed[n] }]),
      ),
      heapMiB: { afterWarmUp: heapWarm, afterCycles: heapAfterCycles, cycles: RUNS },
      heldRooms: held,
      aims: AIMS,
    };

    const list = (values, unit = '') => values.map((v) => `${v}${unit}`).join(' / ');
    console.log(
      `\n== group voice rooms (${SIZES.join(' and ')} participants as contexts of ${BROWSERS} headless Chromium(s), fake microphone, loopback)`,
    );
    console.log(`load average ${result.loadAverage.join(' / ')} on ${result.cpus} cores at the end`);
    printRows([
      ...SIZES.map((n) => [
        `${n} click at once → all meshed with audio (median of ${joins[n].length})`,
        joins[n].length ? `${median(joins[n])} ms` : '-',
        `aim < ${AIMS.meshedMs[n]} ms` +
          (joins[n].length ? ` (min ${result.meshedMs[n].min}, max ${result.meshedMs[n].max})` : '') +
          (failed[n] ? `; ${failed[n]} of ${RUNS} not meshed within ${WAIT_MS / 1000} s` : ''),
      ]),
      [`JS heap per page, warm-up → after ${RUNS} join/leave cycles`, '', `${list(heapWarm)} → ${list(heapAfterCycles)} MiB (aim: flat)`],
      ...held.flatMap((room) => [
        [`room of ${room.participants}, view ${room.view}, ${SECONDS} s, per participant:`, '', `meshed in ${room.meshedMs ?? '-'} ms`],
        ['  renderer CPU (% of one core)', room.rendererCpuPercentOfOneCore, ''],
        ['  whole browser CPU, its share (% of one core)', room.browserCpuPercentOfOneCore, ''],
        [`  renderer RSS at ${FIRST_SAMPLE_S} s → end (MiB)`, '', list(room.rendererRssMiB, '')],
        [`  whole browser PSS, its share, at ${FIRST_SAMPLE_S} s → end (MiB)`, '', list(room.browserPssMiB, '')],
        [`  JS heap at ${FIRST_SAMPLE_S} s → end (MiB)`, '', `${list(room.heapMiB.first)} → ${list(room.heapMiB.end)} (aim: flat)`],
        ['  every page still in the room at the end', '', String(room.stillInRoom)],
      ]),
    ]);
    appendRun(outFile, result);
  } finally {
    for (const b of browsers) await b.browser.close().catch(() => undefined);
    await env.close();
  }
}

await main();
