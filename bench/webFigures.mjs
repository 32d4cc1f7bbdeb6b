// Shared by the web-interface benchmarks: reading count settings, summarising samples, heap
// readings, printing figures beside their aims and appending a run to a JSON file of runs.
import fs from 'node:fs';
import path from 'node:path';

export function positive(name, fallback) {
  const raw = process.env[name] ?? String(fallback);
  if (!/^[1-9][0-9]*$/.test(raw))
    throw new Error(`${name} must be a positive whole number, not "${raw}"`);
  return Number(raw);
}

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
export const round = (x, digits = 1) => Number(x.toFixed(digits));
export const mib = (bytes) => round(bytes / 1024 / 1024, 2);

export const stats = (values) => ({
  median: round(median(values)),
  min: round(Math.min(...values)),
  max: round(Math.max(...values)),
  samples: values.map((v) => round(v)),
});

/** The page's used JS heap after two garbage collections. */
export async function heapUsed(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  return (await cdp.send('Runtime.getHeapUsage')).usedSize;
}

/** Rows of [name, value, aim], aligned. */
export function printRows(rows, width = 58) {
  console.log();
  for (const [name, value, aim] of rows) {
    console.log(`${name.padEnd(width)} ${String(value).padStart(9)}   ${aim}`);
  }
}

/** Adds `result` to the list of runs kept in `outFile`. */
export function appendRun(outFile, result) {
  fs.mkdirSync(path.dirname(outFile), { recursive: true });
  let runs = [];
  if (fs.existsSync(outFile)) {
    try {
      const previous = JSON.parse(fs.readFileSync(outFile, 'utf8'));
      runs = Array.isArray(previous) ? previous : [previous];
    } catch {
      console.error(`warning: ${outFile} was not JSON; starting it anew`);
    }
  }
  runs.push(result);
  fs.writeFileSync(outFile, `${JSON.stringify(runs, null, 2)}\n`);
  console.log(`appended to ${outFile}`);
}
