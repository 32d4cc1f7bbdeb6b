// What the browser benchmarks share: settings from the environment, summaries of samples, the
// page's heap, the printed table and the JSON file each run is appended to.
import fs from 'node:fs';
import path from 'node:path';

/** A positive whole number from the environment, else `fallback`. */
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

/** The page's JS heap in use after two full collections (a CDP session with HeapProfiler on). */
export async function heapUsed(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  return (await cdp.send('Runtime.getHeapUsage')).usedSize;
}

/** Prints [name, value, aim] rows as a table. */
export function printRows(rows, nameWidth = 58) {
  console.log();
  for (const [name, value, aim] of rows) {
    console.log(`${name.padEnd(nameWidth)} ${String(value).padStart(9)}   ${aim}`);
  }
}

/** Appends `result` to the JSON list in `outFile` (a file that is not JSON is started anew). */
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
