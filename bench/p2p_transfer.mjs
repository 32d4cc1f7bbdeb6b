// A direct transfer between two browsers on loopback through the stand-in service: MB/s from the
// receiver's "Kabul Et" to the sender hearing the receiver's confirmation, the receiving page's
// JS heap (sampled over CDP, its peak), and the receiving Chromium's resident memory (its whole
// process tree) after 50 MB and at the end. The receiver runs in a persistent profile like the
// host's; the file it downloads is checked against the sent digest. Prints the figures beside the
// aims and appends a run to $BUILD/artifacts/bench-p2p.json. Nothing here fails on a slow figure.
//   node bench/p2p_transfer.mjs
//   VELMORA_E2E_PORT   service port of the test build (see tests/e2e/README.md)
//   P2P_BENCH_MB       file size in MiB (default 200)
import { createHash, randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { CHROMIUM, CHROMIUM_FLAGS, startE2E } from '../tests/e2e/lib/harness.js';
import {
  NO_MDNS_CANDIDATES,
  openConversation,
  p2pUser,
  receivedEvents,
  savedFiles,
  savingHostScript,
  sendP2P,
} from '../tests/e2e/lib/p2p.js';
import { twoFriends } from '../tests/e2e/lib/social.js';
import { dismissToasts, openApp, signInViaUi, waitForMainLayout, waitForStore, watchRealtime } from '../tests/e2e/lib/ui.js';
import { browserPid, treeMemory } from '../tests/lib/processes.js';
import { privateDir } from '../tests/lib/util.js';
import { appendRun, mib, positive, printRows, round } from './figures.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
// The browser driver the end-to-end tests install.
const { chromium } = createRequire(path.join(root, 'tests', 'e2e', 'package.json'))('playwright-core');
const outFile = path.resolve(root, process.env.BUILD || 'build', 'artifacts', 'bench-p2p.json');
const SIZE = positive('P2P_BENCH_MB', 200) * 1024 * 1024;
const FIRST_MARK = 50 * 1024 * 1024;
/** The most the receiver hands the host's save dialog (the web's rule). */
const HOST_SAVE_MAX_BYTES = 52_428_800;
const WAIT_MS = 600_000;
const AIMS = { mbPerSecond: 100 };

const treeRssMiB = (pid) => {
  const tree = treeMemory(pid);
  return round((tree.root.rss + tree.childrenRssKb) / 1024);
};

const env = await startE2E({ chromiumArgs: [NO_MDNS_CANDIDATES] });
const profile = privateDir('p2p-bench-profile');
const work = privateDir('p2p-bench-file');
let receiverContext;
try {
  const [ayla, bora] = await twoFriends(env);

  receiverContext = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [...CHROMIUM_FLAGS, NO_MDNS_CANDIDATES],
    acceptDownloads: true,
    viewport: { width: 1280, height: 800 },
  });
  await receiverContext.addInitScript(savingHostScript);
  const receiver = receiverContext.pages()[0] ?? (await receiverContext.newPage());
  const receiverFrames = watchRealtime(receiver);
  await openApp(env, receiver);
  await signInViaUi(receiver, bora);
  await waitForMainLayout(receiver);
  await waitForStore(receiver, (s) => s.socketConnected, 'the receiver connected');
  const pid = browserPid(profile);
  const cdp = await receiverContext.newCDPSession(receiver);
  await cdp.send('HeapProfiler.enable');
  await cdp.send('HeapProfiler.collectGarbage');
  const heapBefore = (await cdp.send('Runtime.getHeapUsage')).usedSize;
  const rssBefore = treeRssMiB(pid);

  const sender = await p2pUser(env, ayla, { sees: [bora] });
  await openConversation(sender.page, bora);
  const bytes = randomBytes(SIZE);
  const digest = createHash('sha256').update(bytes).digest('hex');
  const file = path.join(work, 'buyuk.bin');
  fs.writeFileSync(file, bytes);
  await sendP2P(sender, file);

  const card = receiver.getByTestId('p2p-offer-stack').getByTestId('p2p-offer');
  await card.waitFor({ timeout: WAIT_MS });
  await dismissToasts(receiver);
  // Up to 50 MB the host stand-in is handed the file; larger ones are the webview's download.
  const viaHost = SIZE <= HOST_SAVE_MAX_BYTES;
  const download = viaHost ? null : receiver.waitForEvent('download', { timeout: WAIT_MS });
  const started = performance.now();
  await card.getByRole('button', { name: 'Kabul Et' }).click();
  // The conversation shows the receiving row, whose bar tells how far the file got.
  await openConversation(receiver, ayla);
  const bar = receiver.getByTestId('p2p-transfer').getByRole('progressbar');

  // Sample the heap and watch the received bytes (the receiver's row) until the confirmation.
  let heapPeak = heapBefore;
  let rssAt50 = null;
  let finished = null;
  const deadline = Date.now() + WAIT_MS;
  while (finished === null) {
    if (Date.now() > deadline) throw new Error('the transfer did not finish');
    heapPeak = Math.max(heapPeak, (await cdp.send('Runtime.getHeapUsage')).usedSize);
    if (rssAt50 === null) {
      const percent = (await bar.count()) > 0 ? Number(await bar.first().getAttribute('aria-valuenow', { timeout: 1000 }).catch(() => 0)) : 0;
      if ((percent / 100) * SIZE >= FIRST_MARK) rssAt50 = treeRssMiB(pid);
    }
    if (receivedEvents(sender.frames, 'p2p:transfer-complete').length > 0) finished = performance.now();
    else await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const seconds = (finished - started) / 1000;
  const rssAtEnd = treeRssMiB(pid);
  let savedBytes;
  if (viaHost) {
    const deadlineSaved = Date.now() + WAIT_MS;
    while ((await savedFiles(receiver)).length === 0) {
      if (Date.now() > deadlineSaved) throw new Error('the host stand-in was never asked to save');
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    savedBytes = Buffer.from((await savedFiles(receiver))[0].base64, 'base64');
  } else {
    savedBytes = fs.readFileSync(await (await download).path());
  }
  const savedDigest = createHash('sha256').update(savedBytes).digest('hex');
  const confirmed = receivedEvents(sender.frames, 'p2p:transfer-complete')[0].fileHash;

  const result = {
    date: new Date().toISOString(),
    sizeMiB: mib(SIZE),
    seconds: round(seconds, 2),
    mbPerSecond: round(SIZE / 1e6 / seconds),
    receiverHeapBeforeMiB: mib(heapBefore),
    receiverHeapPeakMiB: mib(heapPeak),
    receiverRssBeforeMiB: rssBefore,
    receiverRssAt50MiB: rssAt50,
    receiverRssAtEndMiB: rssAtEnd,
    digestMatches: savedDigest === digest && confirmed === digest,
    receiverSentEvents: receiverFrames.sent.filter((f) => f.event.startsWith('p2p:')).length,
  };
  printRows([
    [`${mib(SIZE)} MiB, accept → confirmation (MB/s)`, result.mbPerSecond, `aim ≥ ${AIMS.mbPerSecond}`],
    ['receiving page JS heap before (MiB)', result.receiverHeapBeforeMiB, ''],
    ['receiving page JS heap peak (MiB)', result.receiverHeapPeakMiB, 'aim: not growing with the file'],
    ['receiving Chromium RSS before (MiB)', rssBefore, ''],
    ['receiving Chromium RSS at 50 MB (MiB)', rssAt50, ''],
    [`receiving Chromium RSS at ${mib(SIZE)} MiB (MiB)`, rssAtEnd, ''],
    ['downloaded file and confirmation match the sent digest', result.digestMatches, 'aim true'],
  ]);
  appendRun(outFile, result);
} finally {
  await receiverContext?.close().catch(() => undefined);
  await env.close();
  fs.rmSync(profile, { recursive: true, force: true });
  fs.rmSync(work, { recursive: true, force: true });
}
