// Cold start of the real velmora binary: spawn → first paint of the start page, and the
// memory the host process holds once it has settled. Runs under the display bench/run.sh
// provides; writes the raw samples as JSON to the path given as the first argument.
import fs from 'node:fs';

import { Host, hostBinary, launch, newConfigHome, waitFor } from '../tests/host/lib/host.js';

function positiveInt(name, fallback) {
  const text = process.env[name];
  if (text === undefined || text === '') return fallback;
  const n = Number(text);
  if (!Number.isInteger(n) || n < 1) throw new Error(`${name} must be a positive whole number, not "${text}"`);
  return n;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Resident memory in kB from /proc/<pid>/status: VmRSS and its parts (anonymous, file-backed
// such as the mapped Qt and Chromium libraries, shared memory), or null when the process is gone.
function residentKb(pid) {
  let status;
  try {
    status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  } catch {
    return null;
  }
  const field = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+)\\s+kB`, 'm'))?.[1] ?? 0);
  // A zombie has none of these lines: all zero.
  return { rss: field('VmRSS'), anon: field('RssAnon'), file: field('RssFile'), shmem: field('RssShmem') };
}

// All processes below `root` (the Qt WebEngine zygote, renderers, GPU and utility processes).
function descendants(root) {
  const parentOf = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      // The command name may hold spaces and parentheses: the fields start after the last ')'.
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parentOf.set(Number(name), Number(fields[1]));
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    for (const [child, parent] of parentOf) {
      if (parent === pid) {
        found.push(child);
        queue.push(child);
      }
    }
  }
  return found;
}

// The paint entry of the current document with its absolute time origin. The page target
// can appear before anything is painted, so callers poll this until it is not null.
const PAINT_PROBE = `(() => {
  const entries = performance.getEntriesByType('paint');
  const paint = entries.find((e) => e.name === 'first-paint') ??
    entries.find((e) => e.name === 'first-contentful-paint');
  return paint ? { timeOrigin: performance.timeOrigin, name: paint.name, startTime: paint.startTime,
    url: location.href } : null;
})()`;

async function stopped(launched, host) {
  if (host) await host.stop();
  else if (launched.child.exitCode === null) launched.child.kill('SIGTERM');
  // The next run needs the single-instance guard free and the old renderers gone.
  const closed = await Promise.race([launched.closed, sleep(15000).then(() => null)]);
  if (!closed) {
    launched.child.kill('SIGKILL');
    await launched.closed;
  }
}

async function oneRun(settleMs) {
  const configHome = newConfigHome('bench');
  const spawnedAt = Date.now();
  const launched = await launch({ configHome });
  let host;
  try {
    host = await Host.attach(launched);
    const paint = await waitFor(() => host.session.evaluate(PAINT_PROBE), {
      what: 'the first paint',
      timeoutMs: 30000,
    });
    await sleep(settleMs);
    // Contentful paint (text or image) usually follows the first paint; by now it has happened.
    const contentful = await host.session.evaluate(
      `performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? null`,
    );
    const hostRss = residentKb(launched.child.pid);
    if (hostRss === null) throw new Error(`velmora exited during the run:\n${launched.log.join('')}`);
    const children = descendants(launched.child.pid)
      .map((pid) => ({ pid, rssKb: residentKb(pid)?.rss ?? 0 }))
      .filter((c) => c.rssKb > 0);
    return {
      firstPaintMs: paint.timeOrigin + paint.startTime - spawnedAt,
      // Spawn → the start page's navigation began (process, Qt and Chromium start-up).
      navigationStartMs: paint.timeOrigin - spawnedAt,
      paintEntry: paint.name,
      firstContentfulPaintMs: contentful === null ? null : paint.timeOrigin + contentful - spawnedAt,
      url: paint.url,
      hostRssKb: hostRss.rss,
      hostRssAnonKb: hostRss.anon,
      hostRssFileKb: hostRss.file,
      hostRssShmemKb: hostRss.shmem,
      childrenRssKb: children.reduce((sum, c) => sum + c.rssKb, 0),
      childCount: children.length,
    };
  } finally {
    await stopped(launched, host);
    fs.rmSync(configHome, { recursive: true, force: true });
  }
}

async function main() {
  const runs = positiveInt('BENCH_RUNS', 5);
  const settleMs = positiveInt('BENCH_SETTLE_MS', 3000);
  const outFile = process.argv[2];
  if (!outFile) throw new Error('usage: node host_start.mjs OUT.json');

  const samples = [];
  for (let i = 0; i < runs; i++) {
    const sample = await oneRun(settleMs);
    samples.push(sample);
    console.error(
      `run ${i + 1}/${runs}: ${sample.paintEntry} after ${sample.firstPaintMs.toFixed(0)} ms, ` +
        `host ${(sample.hostRssKb / 1024).toFixed(1)} MiB ` +
        `(anon ${(sample.hostRssAnonKb / 1024).toFixed(1)}, file ${(sample.hostRssFileKb / 1024).toFixed(1)}), ` +
        `${sample.childCount} children ${(sample.childrenRssKb / 1024).toFixed(1)} MiB`,
    );
  }
  fs.writeFileSync(outFile, JSON.stringify({ binary: hostBinary, runs, settleMs, samples }, null, 2));
}

main().catch((e) => {
  console.error(`bench: ${e.message}`);
  process.exit(1);
});
