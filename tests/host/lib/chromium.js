// Debian's Chromium as a second user beside the host: headless, fake camera and microphone,
// driven over its own debugging port with the same CDP client as the host's page.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { CdpSession } from './cdp.js';
import { waitFor } from './host.js';

export const CHROMIUM = process.env.VELMORA_E2E_CHROMIUM || '/usr/bin/chromium';

// Opens `url` in a fresh profile; resolves with { session, stop } once its page answers.
export async function launchChromium(url) {
  const profile = fs.mkdtempSync(path.join(process.env.VELMORA_TEST_TMP ?? os.tmpdir(), 'chromium-'));
  const child = spawn(
    CHROMIUM,
    [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--no-first-run',
      '--use-fake-ui-for-media-stream',
      '--use-fake-device-for-media-stream',
      '--remote-debugging-port=0',
      `--user-data-dir=${profile}`,
      'about:blank',
    ],
    { stdio: 'ignore' },
  );
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await exited;
    fs.rmSync(profile, { recursive: true, force: true });
  };
  try {
    const port = await waitFor(
      () => {
        const file = path.join(profile, 'DevToolsActivePort');
        return fs.existsSync(file) && Number(fs.readFileSync(file, 'utf8').split('\n')[0]);
      },
      { what: "Chromium's debugging port" },
    );
    const target = await waitFor(
      async () => (await (await fetch(`http://127.0.0.1:${port}/json/list`)).json()).find((t) => t.type === 'page'),
      { what: "Chromium's page" },
    );
    const session = await CdpSession.connect(target.webSocketDebuggerUrl);
    await session.send('Page.enable');
    await session.send('Runtime.enable');
    return { session, stop: async () => (session.close(), stop()), navigate: (to) => navigate(session, to ?? url) };
  } catch (error) {
    await stop();
    throw error;
  }
}

async function navigate(session, url) {
  const loaded = session.waitForEvent('Page.loadEventFired');
  await session.send('Page.navigate', { url });
  await loaded;
}
