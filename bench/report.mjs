// Joins the start, save and asset benchmarks into one bench.json and prints the figures beside
// the aims, the host and Chromium's app window side by side. Any input may be missing (that part
// was skipped).
// usage: node report.mjs START.json SAVE.json ASSETS.json OUT.json
import fs from "node:fs";
import path from "node:path";

const [startFile, saveFile, assetsFile, outFile] = process.argv.slice(2);
if (!outFile)
  throw new Error(
    "usage: node report.mjs START.json SAVE.json ASSETS.json OUT.json",
  );

const AIMS = { firstPaintMs: 1000, savePeakOverFileSize: 3 };

function readJson(file) {
  if (!file || !fs.existsSync(file)) return null;
  return JSON.parse(fs.readFileSync(file, "utf8"));
}

function median(values) {
  const sorted = values.filter((v) => v !== null).sort((a, b) => a - b);
  if (sorted.length === 0) return null;
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const round = (x, digits = 1) =>
  x === null ? null : Number(x.toFixed(digits));

// Medians of one kind of start ("first" or "later") of one program.
function startSummary(samples) {
  if (!samples?.length) return null;
  const m = (key, scale = 1, digits = 0) =>
    round(
      median(samples.map((s) => (s[key] === null ? null : s[key] / scale))),
      digits,
    );
  return {
    runs: samples.length,
    firstPaintMs: m("firstPaintMs"),
    firstContentfulPaintMs: m("firstContentfulPaintMs"),
    navigationStartMs: m("navigationStartMs"),
    totalPssMiB: m("totalPssKb", 1024, 1),
    mainProcessPssMiB: m("rootPssKb", 1024, 1),
    mainProcessRssMiB: m("rootRssKb", 1024, 1),
    otherProcessesPssMiB: m("childrenPssKb", 1024, 1),
    processes: m("processes"),
    firstPaintSamples: samples.map((s) => round(s.firstPaintMs, 0)),
  };
}

// Google Benchmark output, median aggregates when repetitions were run.
function assetsSummary(raw) {
  if (!raw) return null;
  const toMicroseconds = (value, unit) =>
    value * { ns: 1e-3, us: 1, ms: 1e3, s: 1e6 }[unit];
  const rows = raw.benchmarks.filter(
    (b) => b.aggregate_name === undefined || b.aggregate_name === "median",
  );
  return rows.map((b) => ({
    name: b.run_name ?? b.name,
    path: b.label,
    timeUs: round(toMicroseconds(b.real_time, b.time_unit), 1),
    cpuTimeUs: round(toMicroseconds(b.cpu_time, b.time_unit), 1),
    bytes: b.bytes,
    compressedBytes: b.compressed,
    error: b.error_occurred ? b.error_message : undefined,
  }));
}

const start = readJson(startFile);
const report = {
  generated: new Date().toISOString(),
  aims: AIMS,
  start: start && {
    binary: start.binary,
    hostFlags: start.hostFlags,
    settleMs: start.settleMs,
    host: {
      first: startSummary(start.samples.host.first),
      later: startSummary(start.samples.host.later),
    },
    chromium: {
      first: startSummary(start.samples.chromium.first),
      later: startSummary(start.samples.chromium.later),
    },
    compare: start.samples.compare && {
      binary: start.compareBinary,
      first: startSummary(start.samples.compare.first),
      later: startSummary(start.samples.compare.later),
    },
    hostStartSteps: start.hostSteps,
  },
  save: readJson(saveFile),
  assets: assetsSummary(readJson(assetsFile)),
};
fs.mkdirSync(path.dirname(outFile), { recursive: true });
fs.writeFileSync(outFile, `${JSON.stringify(report, null, 2)}\n`);

function table(rows) {
  const widths = rows[0].map((_, col) =>
    Math.max(...rows.map((r) => String(r[col] ?? "-").length)),
  );
  for (const [i, r] of rows.entries()) {
    console.log(
      r
        .map((cell, col) =>
          col === 0
            ? String(cell ?? "-").padEnd(widths[col])
            : String(cell ?? "-").padStart(widths[col]),
        )
        .join("  "),
    );
    if (i === 0) console.log(widths.map((w) => "-".repeat(w)).join("  "));
  }
  console.log();
}

if (report.start) {
  const { host, chromium, compare } = report.start;
  const runs = host.first?.runs ?? 0;
  const rows = [
    [
      "start (medians of " + runs + " runs)",
      "host first",
      "Chromium first",
      "host later",
      "Chromium later",
      ...(compare ? ["compared first", "compared later"] : []),
      "aim",
    ],
  ];
  const row = (label, key, aim = "") => [
    label,
    host.first?.[key],
    chromium.first?.[key],
    host.later?.[key],
    chromium.later?.[key],
    ...(compare ? [compare.first?.[key], compare.later?.[key]] : []),
    aim,
  ];
  rows.push(
    row(
      "spawn → first paint (ms)",
      "firstPaintMs",
      `host < ${AIMS.firstPaintMs}`,
    ),
  );
  rows.push(
    row("spawn → first contentful paint (ms)", "firstContentfulPaintMs"),
  );
  rows.push(row("spawn → start page navigation (ms)", "navigationStartMs"));
  rows.push(
    row(
      "total memory, PSS of all processes (MiB)",
      "totalPssMiB",
      "host < Chromium",
    ),
  );
  rows.push(row("  main process PSS (MiB)", "mainProcessPssMiB"));
  rows.push(row("  other processes PSS (MiB)", "otherProcessesPssMiB"));
  rows.push(row("  main process RSS (MiB)", "mainProcessRssMiB"));
  rows.push(row("processes", "processes"));
  table(rows);
  if (compare) console.log(`compared: ${compare.binary}\n`);
  if (report.start.hostStartSteps) {
    const steps = [
      ["host start-up steps (median ms after spawn)", "first", "later"],
    ];
    for (const [step, t] of Object.entries(
      report.start.hostStartSteps.first ?? {},
    )) {
      steps.push([step, t, report.start.hostStartSteps.later?.[step]]);
    }
    table(steps);
  }
}
if (report.save) {
  const s = report.save;
  table([
    [`save ${s.fileMiB} MiB through p2p:save-file`, "value", "aim"],
    [
      "page call → dialog shown (content moved and decoded), ms",
      s.uploadAndDecodeMs,
      "",
    ],
    ["dialog answered → reply (written in place), ms", s.writeMs, ""],
    ["host peak RSS during the save (MiB)", round(s.hostPeakRssMiB, 0), ""],
    [
      "  as a multiple of the file size",
      round(s.peakOverFileSize, 2),
      `< ${AIMS.savePeakOverFileSize}`,
    ],
    [
      "longest gap between page frames meanwhile (ms)",
      round(s.longestFrameGapMs, 0),
      "",
    ],
    [
      "slowest bridge call meanwhile (ms)",
      round(s.slowestBridgeRoundTripMs, 0),
      "",
    ],
    ["file saved whole", s.savedWhole, "true"],
  ]);
}
if (report.assets) {
  const rows = [["asset serving", "µs/request", "CPU µs"]];
  for (const b of report.assets) {
    rows.push(
      b.error
        ? [`${b.name}: ${b.error}`, "", ""]
        : [
            `serve ${b.path} (${b.bytes} B from ${b.compressedBytes} B)`,
            b.timeUs,
            b.cpuTimeUs,
          ],
    );
  }
  table(rows);
}
console.log(`written to ${outFile}`);
