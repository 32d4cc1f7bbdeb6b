// Joins the host samples and the asset benchmark's JSON into one bench.json, and prints
// the figures beside the aims. Either input may be missing (that part was skipped).
// usage: node report.mjs HOST.json ASSETS.json OUT.json
import fs from 'node:fs';
import path from 'node:path';

const [hostFile, assetsFile, outFile] = process.argv.slice(2);
if (!outFile) throw new Error('usage: node report.mjs HOST.json ASSETS.json OUT.json');

const AIMS = { firstPaintMs: 1000, hostRssMiB: 60 };

function readJson(file) {
  if (!file || !fs.existsSync(file)) return null;
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const round = (x, digits = 1) => Number(x.toFixed(digits));
const stats = (values, digits) => ({
  median: round(median(values), digits),
  max: round(Math.max(...values), digits),
  samples: values.map((v) => round(v, digits)),
});

function hostSummary(raw) {
  if (!raw) return null;
  const mib = (kb) => kb / 1024;
  return {
    binary: raw.binary,
    runs: raw.runs,
    settleMs: raw.settleMs,
    paintEntries: [...new Set(raw.samples.map((s) => s.paintEntry))],
    startUrl: raw.samples[0]?.url,
    firstPaintMs: stats(raw.samples.map((s) => s.firstPaintMs), 0),
    firstContentfulPaintMs: raw.samples.every((s) => s.firstContentfulPaintMs !== null)
      ? stats(raw.samples.map((s) => s.firstContentfulPaintMs), 0)
      : null,
    navigationStartMs: stats(raw.samples.map((s) => s.navigationStartMs), 0),
    hostRssMiB: stats(raw.samples.map((s) => mib(s.hostRssKb)), 1),
    hostRssAnonMiB: stats(raw.samples.map((s) => mib(s.hostRssAnonKb)), 1),
    hostRssFileMiB: stats(raw.samples.map((s) => mib(s.hostRssFileKb)), 1),
    hostRssShmemMiB: stats(raw.samples.map((s) => mib(s.hostRssShmemKb)), 1),
    childrenRssMiB: stats(raw.samples.map((s) => mib(s.childrenRssKb)), 1),
    childCount: stats(raw.samples.map((s) => s.childCount), 0),
  };
}

// Google Benchmark output, median aggregates when repetitions were run.
function assetsSummary(raw) {
  if (!raw) return null;
  const rows = raw.benchmarks.filter((b) => b.aggregate_name === undefined || b.aggregate_name === 'median');
  return {
    context: { date: raw.context.date, cpus: raw.context.num_cpus, mhz: raw.context.mhz_per_cpu },
    benchmarks: rows.map((b) => ({
      name: b.run_name ?? b.name,
      path: b.label,
      timeUs: round(toMicroseconds(b.real_time, b.time_unit), 1),
      cpuTimeUs: round(toMicroseconds(b.cpu_time, b.time_unit), 1),
      bytes: b.bytes,
      compressedBytes: b.compressed,
      mibPerSecond: round(b.bytes_per_second / (1024 * 1024), 0),
      error: b.error_occurred ? b.error_message : undefined,
    })),
  };
}

function toMicroseconds(value, unit) {
  return value * { ns: 1e-3, us: 1, ms: 1e3, s: 1e6 }[unit];
}

const report = {
  generated: new Date().toISOString(),
  aims: AIMS,
  host: hostSummary(readJson(hostFile)),
  assets: assetsSummary(readJson(assetsFile)),
};
fs.mkdirSync(path.dirname(outFile), { recursive: true });
fs.writeFileSync(outFile, `${JSON.stringify(report, null, 2)}\n`);

const lines = [['measure', 'median', 'max', 'aim']];
if (report.host) {
  const h = report.host;
  lines.push([`cold start → ${h.paintEntries.join('/')} (ms, ${h.runs} runs)`, h.firstPaintMs.median, h.firstPaintMs.max,
    `< ${AIMS.firstPaintMs}`]);
  lines.push(['  of which spawn → start page navigation', h.navigationStartMs.median, h.navigationStartMs.max, 'info']);
  if (h.firstContentfulPaintMs) {
    lines.push(['cold start → first-contentful-paint (ms)', h.firstContentfulPaintMs.median, h.firstContentfulPaintMs.max,
      'info']);
  }
  lines.push([`host process VmRSS (MiB, +${h.settleMs} ms)`, h.hostRssMiB.median, h.hostRssMiB.max, `< ${AIMS.hostRssMiB}`]);
  lines.push(['  of which anonymous (heap, stacks)', h.hostRssAnonMiB.median, h.hostRssAnonMiB.max, 'info']);
  lines.push(['  of which file-backed (mapped libraries)', h.hostRssFileMiB.median, h.hostRssFileMiB.max, 'info']);
  lines.push(['  of which shared memory', h.hostRssShmemMiB.median, h.hostRssShmemMiB.max, 'info']);
  lines.push([`WebEngine children VmRSS sum (MiB, ${h.childCount.median} procs)`, h.childrenRssMiB.median,
    h.childrenRssMiB.max, 'info']);
}
for (const b of report.assets?.benchmarks ?? []) {
  if (b.error) {
    lines.push([`${b.name}: ${b.error}`, '-', '-', '']);
    continue;
  }
  lines.push([`serve ${b.path} (µs/request, CPU ${b.cpuTimeUs} µs; ${b.bytes} B from ${b.compressedBytes} B)`,
    b.timeUs, '', '']);
}
const widths = lines[0].map((_, col) => Math.max(...lines.map((l) => String(l[col]).length)));
for (const [i, l] of lines.entries()) {
  console.log(l.map((cell, col) => (col === 0 ? String(cell).padEnd(widths[col]) : String(cell).padStart(widths[col]))).join('  '));
  if (i === 0) console.log(widths.map((w) => '-'.repeat(w)).join('  '));
}
console.log(`\nwritten to ${outFile}`);
