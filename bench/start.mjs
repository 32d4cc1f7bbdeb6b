// Cold start and total memory of the real velmora binary beside Debian's Chromium showing the
// same web build as an app window (--app= on a local static server), on one private display,
// runs alternating between the two. For each: spawn → first paint (and first contentful paint)
// of the start page, and once it has settled, the memory of the whole process tree as PSS (the
// shared libraries counted once). A "first" start has an empty profile; a "later" start reuses
// the profile of the first (caches warm). Writes the samples as JSON to the path given.
//   BENCH_RUNS        pairs of starts per program (default 5)
//   BENCH_SETTLE_MS   wait after the first paint before reading memory (default 3000)
//   BENCH_HOST_FLAGS  extra Chromium switches for the host (to try switches; default none)
//   BENCH_COMPARE_BIN another host binary (an earlier build) measured in the same runs
import fs from "node:fs";
import path from "node:path";

import { launchAppWindow } from "../tests/lib/chromium.js";
import { Display } from "../tests/lib/display.js";
import { Host, hostBinary, launch, newConfigHome } from "../tests/lib/host.js";
import { treeMemory } from "../tests/lib/processes.js";
import { startStaticServer } from "../tests/lib/staticServer.js";
import { buildDir, privateDir, waitFor } from "../tests/lib/util.js";

function positiveInt(name, fallback) {
  const text = process.env[name];
  if (text === undefined || text === "") return fallback;
  const n = Number(text);
  if (!Number.isInteger(n) || n < 1)
    throw new Error(`${name} must be a positive whole number, not "${text}"`);
  return n;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Chromium's helper processes may still write into a profile for a moment after the browser
// has exited; what stays behind goes with the run's temporary folder.
function removeQuietly(dir) {
  try {
    fs.rmSync(dir, {
      recursive: true,
      force: true,
      maxRetries: 10,
      retryDelay: 200,
    });
  } catch {
    // left for the run's clean-up
  }
}

// The paint entries of the current document with its absolute time origin; null until painted.
const PAINT_PROBE = `(() => {
  const entries = performance.getEntriesByType('paint');
  const first = entries.find((e) => e.name === 'first-paint') ??
    entries.find((e) => e.name === 'first-contentful-paint');
  const contentful = entries.find((e) => e.name === 'first-contentful-paint');
  return first ? { timeOrigin: performance.timeOrigin, first: first.startTime,
    contentful: contentful ? contentful.startTime : null, url: location.href } : null;
})()`;

async function measure(session, spawnedAt, pid, settleMs) {
  const paint = await waitFor(() => session.evaluate(PAINT_PROBE), {
    what: "the first paint",
    timeoutMs: 60000,
  });
  await sleep(settleMs);
  const contentful = await session.evaluate(
    `performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? null`,
  );
  const memory = treeMemory(pid);
  if (memory === null) throw new Error("the process ended during the run");
  const at = (t) => (t === null ? null : paint.timeOrigin + t - spawnedAt);
  return {
    firstPaintMs: at(paint.first),
    firstContentfulPaintMs: at(contentful),
    navigationStartMs: paint.timeOrigin - spawnedAt,
    totalPssKb: memory.totalPssKb,
    rootPssKb: memory.root.pss,
    rootRssKb: memory.root.rss,
    childrenPssKb: memory.childrenPssKb,
    processes: memory.processes,
  };
}

async function hostRun(display, configHome, settleMs, binary = hostBinary) {
  const flags = process.env.BENCH_HOST_FLAGS;
  const spawnedAt = Date.now();
  const launched = await launch({
    binary,
    display,
    configHome,
    env: {
      VELMORA_TRACE_START: "1",
      ...(flags
        ? {
            VELMORA_CHROMIUM_FLAGS: `${process.env.VELMORA_CHROMIUM_FLAGS ?? "--disable-gpu"} ${flags}`,
          }
        : {}),
    },
  });
  let host;
  try {
    host = await Host.attach(launched);
    const sample = await measure(
      host.session,
      spawnedAt,
      launched.child.pid,
      settleMs,
    );
    // The host's own account of its start: "start-trace <step> <epoch ms>" lines.
    sample.steps = {};
    for (const line of launched.log.join("").split("\n")) {
      const [tag, step, at] = line.trim().split(" ");
      if (tag === "start-trace") sample.steps[step] = Number(at) - spawnedAt;
    }
    return sample;
  } finally {
    if (host) await host.stop();
    else launched.child.kill("SIGTERM");
    // The next run needs the single-instance guard free and the old processes gone.
    const closed = await Promise.race([
      launched.closed,
      sleep(15000).then(() => null),
    ]);
    if (!closed) {
      launched.child.kill("SIGKILL");
      await launched.closed;
    }
  }
}

async function chromiumRun(display, url, profileDir, settleMs) {
  const spawnedAt = Date.now();
  const app = await launchAppWindow(url, {
    display,
    profileDir,
    args: ["--disable-gpu"],
  });
  try {
    return await measure(app.session, spawnedAt, app.child.pid, settleMs);
  } finally {
    await app.stop();
  }
}

async function main() {
  const runs = positiveInt("BENCH_RUNS", 5);
  const settleMs = positiveInt("BENCH_SETTLE_MS", 3000);
  const outFile = process.argv[2];
  if (!outFile) throw new Error("usage: node start.mjs OUT.json");

  const display = await Display.start();
  const web = await startStaticServer(path.join(buildDir, "web"));
  const compare = process.env.BENCH_COMPARE_BIN;
  const samples = {
    host: { first: [], later: [] },
    chromium: { first: [], later: [] },
  };
  if (compare) samples.compare = { first: [], later: [] };
  const show = (who, kind, s) =>
    console.error(
      `${who} ${kind}: first paint ${s.firstPaintMs.toFixed(0)} ms` +
        (s.firstContentfulPaintMs === null
          ? ""
          : `, contentful ${s.firstContentfulPaintMs.toFixed(0)} ms`) +
        `, ${s.processes} processes, PSS ${(s.totalPssKb / 1024).toFixed(1)} MiB`,
    );
  try {
    for (let i = 0; i < runs; i++) {
      const configHome = newConfigHome("bench");
      for (const kind of ["first", "later"]) {
        const s = await hostRun(display, configHome, settleMs);
        samples.host[kind].push(s);
        show("host    ", kind, s);
      }
      removeQuietly(configHome);

      if (compare) {
        const compareHome = newConfigHome("bench-compare");
        for (const kind of ["first", "later"]) {
          const s = await hostRun(display, compareHome, settleMs, compare);
          samples.compare[kind].push(s);
          show("compare ", kind, s);
        }
        removeQuietly(compareHome);
      }

      const profileDir = privateDir("bench-chromium");
      for (const kind of ["first", "later"]) {
        const s = await chromiumRun(
          display,
          `${web.origin}/`,
          profileDir,
          settleMs,
        );
        samples.chromium[kind].push(s);
        show("chromium", kind, s);
      }
      removeQuietly(profileDir);
    }
  } finally {
    await web.close();
    display.stop();
  }
  const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
  };
  const steps = (list) =>
    Object.fromEntries(
      Object.keys(list[0]?.steps ?? {}).map((step) => [
        step,
        median(list.map((s) => s.steps[step])),
      ]),
    );
  const hostSteps = {
    first: steps(samples.host.first),
    later: steps(samples.host.later),
  };
  fs.writeFileSync(
    outFile,
    JSON.stringify(
      {
        binary: hostBinary,
        compareBinary: compare ?? null,
        hostFlags: process.env.BENCH_HOST_FLAGS ?? "",
        runs,
        settleMs,
        hostSteps,
        samples,
      },
      null,
      2,
    ),
  );
}

main().catch((e) => {
  console.error(`bench: ${e.stack ?? e.message}`);
  process.exit(1);
});
