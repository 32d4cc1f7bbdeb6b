// Memory of a process tree from /proc: resident (RSS) and proportional (PSS: shared pages
// divided among the processes that map them, so a tree's PSS adds up without counting the
// shared libraries twice).
import fs from 'node:fs';

function statusFields(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  } catch {
    return null;
  }
}

const kb = (text, name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+)\\s+kB`, 'm'))?.[1] ?? 0);

/**
 * kB from /proc/<pid>/status: VmRSS and its parts, VmHWM (the peak since start or since
 * resetPeak), and PSS from smaps_rollup; null when the process is gone.
 */
export function memoryKb(pid) {
  const status = statusFields(pid);
  if (status === null) return null;
  let pss = 0;
  try {
    pss = kb(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'), 'Pss');
  } catch {
    // gone meanwhile, or not allowed: counted as nothing
  }
  return {
    rss: kb(status, 'VmRSS'),
    anon: kb(status, 'RssAnon'),
    file: kb(status, 'RssFile'),
    shmem: kb(status, 'RssShmem'),
    peak: kb(status, 'VmHWM'),
    pss,
  };
}

/** Starts a fresh peak: VmHWM drops to the current resident size. */
export function resetPeak(pid) {
  fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');
}

/** Every process below `root` (for the host: the web engine's zygote, renderers, GPU and utility processes). */
export function descendants(root) {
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

/** The tree's memory: { rootKb, childrenKb, totalPssKb, processes }. */
export function treeMemory(root) {
  const own = memoryKb(root);
  if (own === null) return null;
  const children = descendants(root)
    .map((pid) => ({ pid, ...memoryKb(pid) }))
    .filter((c) => c.rss > 0);
  return {
    root: own,
    childrenRssKb: children.reduce((sum, c) => sum + c.rss, 0),
    childrenPssKb: children.reduce((sum, c) => sum + c.pss, 0),
    totalPssKb: own.pss + children.reduce((sum, c) => sum + c.pss, 0),
    processes: 1 + children.length,
  };
}

/**
 * The Chromium browser process started with this profile folder (its helpers carry other
 * switches first, or a rewritten title).
 */
export function browserPid(profile) {
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const args = fs.readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0');
      if (args.includes(`--user-data-dir=${profile}`) && !args.some((a) => a.startsWith('--type='))) return Number(name);
    } catch {
      // gone meanwhile
    }
  }
  throw new Error(`no Chromium with profile ${profile}`);
}
