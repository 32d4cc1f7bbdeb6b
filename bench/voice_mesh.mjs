// Group voice rooms in the built web interface: every participant in its own headless Chromium
// (so each page's renderer is a process of its own) with a fake microphone, on loopback with the
// stand-in service. Measures:
//   - the time from n simultaneous clicks on the voice channel until every page holds n−1
//     connected connections, each with inbound audio bytes (median of the runs, n = 4 and 6);
//   - a room of 4 held for a while: CPU time and resident memory of each page's renderer (and of
//     its whole browser), each page's JS heap after a forced collection at minute 1 and at the end;
//   - each page's JS heap after a warm-up join/leave and after the timed join/leave cycles.
// Prints the figures beside the aims and appends a run to $BUILD/artifacts/bench-voice.json.
// Nothing here fails on a slow figure.
//   node bench/voice_mesh.mjs
//   VELMORA_E2E_PORT       service port of the test build (see tests/e2e/README.md)
//   VOICE_BENCH_RUNS       timed joins per room size (default 10)
//   VOICE_BENCH_SECONDS    how long the room of 4 is held (default 300; first sample at 60 s,
//                          or halfway for shorter rooms)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { CHROMIUM, CHROMIUM_FLAGS, startE2E } from '../tests/e2e/lib/harness.js';
import { openApp, signInViaUi, waitForMainLayout, waitForStore } from '../tests/e2e/lib/ui.js';
import { browserPid, descendants, memoryKb } from '../tests/lib/processes.js';
import { privateDir, removePrivateDir } from '../tests/lib/util.js';
import { appendRun, median, mib, positive, printRows, round, stats } from './figures.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
// The browser driver the end-to-end tests install.
const { chromium } = createRequire(path.join(root, 'tests', 'e2e', 'package.json'))('playwright-core');
const outFile = path.resolve(root, process.env.BUILD || 'build', 'artifacts', 'bench-voice.json');

const RUNS = positive('VOICE_BENCH_RUNS', 10);
const SECONDS = positive('VOICE_BENCH_SECONDS', 300);
const FIRST_SAMPLE_S = Math.min(60, SECONDS / 2);
const SIZES = [4, 6];
const AIMS = { meshedMs: { 4: 2000, 6: 3000 }, heapGrowthMiB: 0 };
const WAIT_MS = 90_000;
const TICKS_PER_SECOND = 100;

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

/** One participant: its own browser (own profile, so its processes can be found), signed in. */
async function participant(env, account) {
  const profile = privateDir('voice-bench-profile');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1280, height: 800 },
  });
  const p = { account, context, profile };
  try {
    await context.addInitScript(meshWatchScript);
    p.page = context.pages()[0] ?? (await context.newPage());
    await openApp(env, p.page);
    await signInViaUi(p.page, account);
    await waitForMainLayout(p.page);
    await waitForStore(p.page, (s) => s.socketConnected, 'a connected realtime connection');
    p.cdp = await context.newCDPSession(p.page);
    await p.cdp.send('HeapProfiler.enable');
    p.pid = browserPid(profile);
    return p;
  } catch (error) {
    await closeParticipant(p);
    throw error;
  }
}

async function closeParticipant(p) {
  await p.context.close().catch(() => undefined);
  removePrivateDir(p.profile);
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
    return Math.max(...meshed) - Math.min(...clicks);
  } catch (error) {
    console.error(`warning: ${error.message}; what each page holds (connection states, ms after creation):`);
    for (const p of people) console.error(`  ${p.account.name}: ${JSON.stringify(await holding(p.page))}`);
    return null;
  }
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
        p.page.evaluate(() =>
          [...document.querySelectorAll('[data-testid="voice-room"] button')]
            .find((b) => b.textContent.trim() === 'Kanaldan ayrıl')
            ?.click(),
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

async function heapMiB(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  return mib((await cdp.send('Runtime.getHeapUsage')).usedSize);
}

const heaps = async (people) => {
  const out = [];
  for (const p of people) out.push(await heapMiB(p.cdp));
  return out;
};

function cpuSeconds(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND;
  } catch {
    return 0; // ended meanwhile
  }
}

// Processes forked from the zygote rewrite their title, so the switches may be one string.
function isRenderer(pid) {
  try {
    return /(^|[\s\0])--type=renderer([\s\0]|$)/.test(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'));
  } catch {
    return false;
  }
}

/**
 * CPU seconds, resident memory and proportional memory (shared pages divided among the
 * processes mapping them, so a sum does not count the shared libraries twice) of one
 * participant's renderers and of its whole browser.
 */
function usage(p) {
  const all = [p.pid, ...descendants(p.pid)];
  const sum = (pids) => {
    const memory = pids.map((pid) => memoryKb(pid));
    return {
      cpu: pids.reduce((t, pid) => t + cpuSeconds(pid), 0),
      rssMiB: round(memory.reduce((t, m) => t + (m?.rss ?? 0), 0) / 1024),
      pssMiB: round(memory.reduce((t, m) => t + (m?.pss ?? 0), 0) / 1024),
    };
  };
  return { renderer: sum(all.filter(isRenderer)), browser: sum(all) };
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function main() {
  const env = await startE2E({ accessTokenTtl: 3600 });
  const people = [];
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
    for (const account of accounts) {
      const p = await participant(env, account);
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
      if (n === 4) joins.heapAfterCycles = await heaps(four);
    }

    // The held room of 4, view shown.
    const heldMeshedMs = await joinTogether(four, channel._id);
    const began = Date.now();
    const until = (seconds) => pause(Math.max(0, began + seconds * 1000 - Date.now()));
    await until(FIRST_SAMPLE_S);
    const first = { at: Date.now(), usage: four.map(usage), heap: await heaps(four) };
    process.stdout.write(`room of 4: sampled at ${FIRST_SAMPLE_S} s, holding until ${SECONDS} s\n`);
    await until(SECONDS);
    const last = { at: Date.now(), usage: four.map(usage), heap: await heaps(four) };
    const stillIn = (await Promise.all(four.map((p) => voiceRoom(p.page)))).every((room) => room !== null);
    await leaveAll(four, channel._id);

    const seconds = (last.at - first.at) / 1000;
    const percent = (kind, i) => round((100 * (last.usage[i][kind].cpu - first.usage[i][kind].cpu)) / seconds);
    const result = {
      date: new Date().toISOString(),
      // The machine's load while measuring (1, 5 and 15 minutes): figures from a busy machine say little.
      loadAverage: os.loadavg().map((x) => round(x)),
      cpus: os.cpus().length,
      runs: RUNS,
      meshedMs: Object.fromEntries(
        SIZES.map((n) => [n, { ...(joins[n].length ? stats(joins[n]) : {}), notMeshedInTime: failed[n] }]),
      ),
      heapMiB: { afterWarmUp: heapWarm, afterCycles: joins.heapAfterCycles, cycles: RUNS },
      heldRoom: {
        participants: 4,
        seconds: SECONDS,
        firstSampleSeconds: FIRST_SAMPLE_S,
        meshedMs: heldMeshedMs,
        stillInRoom: stillIn,
        rendererCpuPercentOfOneCore: four.map((_, i) => percent('renderer', i)),
        browserCpuPercentOfOneCore: four.map((_, i) => percent('browser', i)),
        rendererRssMiB: { first: first.usage.map((u) => u.renderer.rssMiB), end: last.usage.map((u) => u.renderer.rssMiB) },
        browserPssMiB: { first: first.usage.map((u) => u.browser.pssMiB), end: last.usage.map((u) => u.browser.pssMiB) },
        heapMiB: { first: first.heap, end: last.heap },
      },
      aims: AIMS,
    };

    const list = (values, unit = '') => values.map((v) => `${v}${unit}`).join(' / ');
    const held = result.heldRoom;
    console.log('\n== group voice rooms (every participant its own headless Chromium, fake microphone, loopback)');
    console.log(`load average ${result.loadAverage.join(' / ')} on ${result.cpus} cores at the end`);
    printRows([
      ...SIZES.map((n) => [
        `${n} click at once → all meshed with audio (median of ${joins[n].length})`,
        joins[n].length ? `${median(joins[n])} ms` : '-',
        `aim < ${AIMS.meshedMs[n]} ms` +
          (joins[n].length ? ` (min ${result.meshedMs[n].min}, max ${result.meshedMs[n].max})` : '') +
          (failed[n] ? `; ${failed[n]} of ${RUNS} not meshed within ${WAIT_MS / 1000} s` : ''),
      ]),
      [`JS heap per page, warm-up → after ${RUNS} join/leave cycles`, '', `${list(heapWarm)} → ${list(joins.heapAfterCycles)} MiB (aim: flat)`],
      [`room of 4 for ${SECONDS} s: renderer CPU (% of one core)`, '', list(held.rendererCpuPercentOfOneCore)],
      ['  whole browser CPU (% of one core)', '', list(held.browserCpuPercentOfOneCore)],
      [`  renderer RSS at ${FIRST_SAMPLE_S} s → end (MiB)`, '', `${list(held.rendererRssMiB.first)} → ${list(held.rendererRssMiB.end)}`],
      [`  whole browser PSS at ${FIRST_SAMPLE_S} s → end (MiB)`, '', `${list(held.browserPssMiB.first)} → ${list(held.browserPssMiB.end)}`],
      [`  JS heap at ${FIRST_SAMPLE_S} s → end (MiB)`, '', `${list(held.heapMiB.first)} → ${list(held.heapMiB.end)} (aim: flat)`],
      ['  every page still in the room at the end', '', String(stillIn)],
    ]);
    appendRun(outFile, result);
  } finally {
    for (const p of people) await closeParticipant(p);
    await env.close();
  }
}

await main();
