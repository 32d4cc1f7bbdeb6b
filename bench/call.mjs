// One-to-one calls in the built web interface: two Chromium users on loopback with fake 1280 × 720
// video and the stand-in service. Measures accept click to "connected" and to the first remote
// video frame on each side (median of the timed calls), the JS heap of both pages after a run of
// calls, and a long video call's CPU time, memory and heaps. Prints the figures beside the aims
// and appends a run to $BUILD/artifacts/bench-call.json. Nothing here fails on a slow figure.
//   node bench/call.mjs
//   VELMORA_E2E_PORT     service port of the test build (see tests/e2e/README.md)
//   CALL_BENCH_CALLS     timed calls in a row (default 10)
//   CALL_BENCH_MINUTES   length of the long call (default 5; heaps at minute 1 and at the end)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startE2E } from '../tests/e2e/lib/harness.js';
import { acceptCall, callUser, incomingView, startCall, waitCallGone, waitConnected } from '../tests/e2e/lib/calls.js';
import { twoFriends } from '../tests/e2e/lib/social.js';
import { descendants, memoryKb } from '../tests/lib/processes.js';
import { median, mib, positive, round } from './figures.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const outFile = path.resolve(root, process.env.BUILD || 'build', 'artifacts', 'bench-call.json');

const CALLS = positive('CALL_BENCH_CALLS', 10);
const MINUTES = Math.max(2, positive('CALL_BENCH_MINUTES', 5));
const AIMS = { connectedMs: 1000, heapGrowthMiB: 0 };
const WAIT_MS = 60_000;

/**
 * Page clock marks of one call: the accept click, the call screen turning "connected", and the
 * first frame the remote video element presents (requestVideoFrameCallback).
 */
function timingScript() {
  const marks = { accept: null, connected: null, firstFrame: null };
  window.__callMarks = marks;
  window.__resetCallMarks = () => Object.assign(marks, { accept: null, connected: null, firstFrame: null });
  document.addEventListener(
    'click',
    (event) => {
      if (event.target instanceof Element && event.target.closest('[aria-label="Kabul Et"]')) marks.accept = Date.now();
    },
    true,
  );
  let watched = null;
  setInterval(() => {
    if (marks.connected === null && document.querySelector('[data-testid="call-screen"][data-status="connected"]')) {
      marks.connected = Date.now();
    }
    const video = document.querySelector('[data-testid="remote-video"]');
    if (video && video.srcObject && video !== watched) {
      watched = video;
      video.requestVideoFrameCallback(() => {
        if (marks.firstFrame === null) marks.firstFrame = Date.now();
      });
    }
  }, 2);
}

async function heapMiB(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  return mib((await cdp.send('Runtime.getHeapUsage')).usedSize);
}

/** CPU seconds (user + system) and resident / proportional memory of the browser processes. */
function browserUsage(servicePid) {
  const ticks = 100;
  let cpu = 0;
  let rssKiB = 0;
  let pssKiB = 0;
  const service = new Set([servicePid, ...descendants(servicePid)]);
  for (const pid of descendants(process.pid)) {
    if (service.has(pid)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const [, comm] = /\((.*)\)/.exec(stat);
      if (!/chrom/i.test(comm)) continue;
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      cpu += (Number(fields[11]) + Number(fields[12])) / ticks;
    } catch {
      continue; // The process ended meanwhile.
    }
    const memory = memoryKb(pid);
    rssKiB += memory?.rss ?? 0;
    pssKiB += memory?.pss ?? 0;
  }
  return { cpuSeconds: cpu, rssMiB: round(rssKiB / 1024), pssMiB: round(pssKiB / 1024) };
}

async function placeCall(caller, callee, bora) {
  for (const page of [caller, callee]) await page.evaluate(() => window.__resetCallMarks());
  await startCall(caller, bora);
  await incomingView(callee).waitFor({ timeout: WAIT_MS });
  await acceptCall(callee);
  await Promise.all([waitConnected(caller), waitConnected(callee)]);
  const marks = async (page) => {
    await page.waitForFunction(() => window.__callMarks.firstFrame !== null, null, { timeout: WAIT_MS });
    return page.evaluate(() => ({ ...window.__callMarks }));
  };
  const [a, b] = [await marks(caller), await marks(callee)];
  return {
    connectedMs: { caller: a.connected - b.accept, callee: b.connected - b.accept },
    firstFrameMs: { caller: a.firstFrame - b.accept, callee: b.firstFrame - b.accept },
  };
}

async function hangUp(caller, callee) {
  await caller.getByRole('button', { name: 'Aramayı Sonlandır' }).click();
  await Promise.all([waitCallGone(caller), waitCallGone(callee)]);
}

async function main() {
  const env = await startE2E({ accessTokenTtl: 3600 });
  try {
    const [ayla, bora] = await twoFriends(env);
    const caller = await callUser(env, ayla, { scripts: [timingScript] });
    const callee = await callUser(env, bora, { scripts: [timingScript], sees: ayla });
    const cdp = {
      caller: await caller.context().newCDPSession(caller),
      callee: await callee.context().newCDPSession(callee),
    };
    const heaps = async () => ({ caller: await heapMiB(cdp.caller), callee: await heapMiB(cdp.callee) });

    // A first call warms everything up; the heaps after it are the reference.
    await placeCall(caller, callee, bora);
    await hangUp(caller, callee);
    const heapBefore = await heaps();
    const calls = [];
    for (let i = 0; i < CALLS; i++) {
      calls.push(await placeCall(caller, callee, bora));
      await hangUp(caller, callee);
      process.stdout.write(`call ${i + 1}/${CALLS}: connected ${calls.at(-1).connectedMs.caller} / ${calls.at(-1).connectedMs.callee} ms\n`);
    }
    const heapAfterCalls = await heaps();

    // The long call.
    const servicePid = env.service.child?.pid;
    await placeCall(caller, callee, bora);
    const began = Date.now();
    const at = (minute) => new Promise((resolve) => setTimeout(resolve, Math.max(0, began + minute * 60_000 - Date.now())));
    await at(1);
    const minute1 = { ...browserUsage(servicePid), heap: await heaps(), at: Date.now() };
    process.stdout.write(`long call: minute 1 sampled, waiting for minute ${MINUTES}\n`);
    await at(MINUTES);
    const last = { ...browserUsage(servicePid), heap: await heaps(), at: Date.now() };
    const stillConnected = await caller.locator('[data-testid="call-screen"][data-status="connected"]').count();
    await hangUp(caller, callee);

    const side = (key, who) => calls.map((c) => c[key][who]);
    const result = {
      date: new Date().toISOString(),
      calls: CALLS,
      connectedMs: {
        caller: median(side('connectedMs', 'caller')),
        callee: median(side('connectedMs', 'callee')),
        samples: calls.map((c) => c.connectedMs),
      },
      firstRemoteFrameMs: {
        caller: median(side('firstFrameMs', 'caller')),
        callee: median(side('firstFrameMs', 'callee')),
        samples: calls.map((c) => c.firstFrameMs),
      },
      heapMiB: { afterWarmUpCall: heapBefore, afterCalls: heapAfterCalls },
      longCall: {
        minutes: MINUTES,
        stillConnected: stillConnected === 1,
        cpuPercentOfOneCore: round((100 * (last.cpuSeconds - minute1.cpuSeconds)) / ((last.at - minute1.at) / 1000)),
        rssMiB: { minute1: minute1.rssMiB, end: last.rssMiB },
        pssMiB: { minute1: minute1.pssMiB, end: last.pssMiB },
        heapMiB: { minute1: minute1.heap, end: last.heap },
      },
      aims: AIMS,
    };

    console.log('\n== one-to-one calls (median of %d calls, two Chromium users on loopback)', CALLS);
    console.log(`accept → connected        caller ${result.connectedMs.caller} ms, callee ${result.connectedMs.callee} ms (aim < ${AIMS.connectedMs} ms)`);
    console.log(`accept → first remote frame caller ${result.firstRemoteFrameMs.caller} ms, callee ${result.firstRemoteFrameMs.callee} ms`);
    console.log(`JS heap after ${CALLS} calls   caller ${heapBefore.caller} → ${heapAfterCalls.caller} MiB, callee ${heapBefore.callee} → ${heapAfterCalls.callee} MiB (aim: flat)`);
    console.log(`${MINUTES}-minute video call       CPU ${result.longCall.cpuPercentOfOneCore} % of one core (minutes 1-${MINUTES}), browser RSS ${minute1.rssMiB} → ${last.rssMiB} MiB, PSS ${minute1.pssMiB} → ${last.pssMiB} MiB`);
    console.log(`  heaps at minute 1 / ${MINUTES}       caller ${minute1.heap.caller} / ${last.heap.caller} MiB, callee ${minute1.heap.callee} / ${last.heap.callee} MiB`);

    fs.mkdirSync(path.dirname(outFile), { recursive: true });
    const runs = fs.existsSync(outFile) ? JSON.parse(fs.readFileSync(outFile, 'utf8')) : [];
    runs.push(result);
    fs.writeFileSync(outFile, `${JSON.stringify(runs, null, 2)}\n`);
    console.log(`written to ${outFile}`);
  } finally {
    await env.close();
  }
}

await main();
