// Starts the host once more and saves a picture of its window (for people, not for checks).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { Host, newConfigHome } from './lib/host.js';

const out = path.resolve(process.argv[2] ?? 'host-window.png');
const host = await Host.start({ configHome: newConfigHome('screenshot') });
try {
  // Two animation frames: the loaded page has been painted.
  await host.session.evaluate('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
  fs.mkdirSync(path.dirname(out), { recursive: true });
  execFileSync('import', ['-window', host.windowId(), out]);
  console.log(`window screenshot: ${out}`);
} finally {
  await host.stop();
}
