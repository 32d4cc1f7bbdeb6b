// Starts the host once more and saves a picture of its window (for people, not for checks).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { Host, newConfigHome } from '../lib/host.js';

const out = path.resolve(process.argv[2] ?? 'host-window.png');
const host = await Host.start({ configHome: newConfigHome('screenshot') });
try {
  // The sign-in screen mounts after the stored session is read, so wait for it and its images,
  // then two animation frames: what is captured has been painted.
  await host.session.evaluate(`new Promise((resolve) => {
    const started = Date.now();
    const ready = () =>
      document.querySelector('main img, [data-testid="main-layout"]') &&
      Array.from(document.images).every((img) => img.complete);
    const poll = () =>
      ready() || Date.now() - started > 10000
        ? requestAnimationFrame(() => requestAnimationFrame(resolve))
        : setTimeout(poll, 50);
    poll();
  })`);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  execFileSync('import', ['-window', host.windowId(), out], { env: host.env });
  console.log(`window screenshot: ${out}`);
} finally {
  await host.stop();
}
