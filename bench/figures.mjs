// Small helpers the web-interface benchmarks share: settings read from the environment and
// the way figures are summarised and rounded.

/** A positive whole number from the environment variable `name`, else `fallback`. */
export function positive(name, fallback) {
  const raw = process.env[name] ?? String(fallback);
  if (!/^[1-9][0-9]*$/.test(raw)) throw new Error(`${name} must be a positive whole number, not "${raw}"`);
  return Number(raw);
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

export const round = (x, digits = 1) => Number(x.toFixed(digits));
export const mib = (bytes) => round(bytes / 1024 / 1024, 2);
