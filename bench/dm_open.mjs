// Direct messages in the built web interface (Chromium, the stand-in service): opening a
// conversation of 5,000 encrypted messages, the page's heap over repeated openings, and one send
// to a peer with five devices. Prints the figures beside the aims and appends a run to
// $BUILD/artifacts/bench-dm.json (BUILD defaults to build). Nothing here fails on a slow figure.
//   node bench/dm_open.mjs
//   VELMORA_E2E_PORT   service port of the test build (see tests/e2e/README.md)
//   DM_BENCH_MESSAGES  stored messages in the measured conversation (default 5000)
//   DM_BENCH_OPENINGS  conversation openings, alternating between two (default 20)
//   DM_BENCH_SENDS     sends to the five-device peer (default 7)
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startE2E } from '../tests/e2e/lib/harness.js';
import { openApp, signInViaUi, waitForMainLayout, waitForStore } from '../tests/e2e/lib/ui.js';
import { appendRun, heapUsed, mib, positive, printRows, round, stats } from './figures.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const outFile = path.resolve(root, process.env.BUILD || 'build', 'artifacts', 'bench-dm.json');

const MESSAGES = positive('DM_BENCH_MESSAGES', 5000);
const OPENINGS = Math.max(2, positive('DM_BENCH_OPENINGS', 20));
const SENDS = positive('DM_BENCH_SENDS', 7);
const OTHER_MESSAGES = 50;
const SHOWN = 50;
const EXTRA_PEER_DEVICES = 4;
const AIMS = { openMs: 300, heapGrowthMiB: 0 };
const WAIT_MS = 120_000;

const textOf = (peer, i) => `bench ${peer} #${i}`;

/** Signs in on `page` unless the session survived, and waits for the connection. */
async function ensureSignedIn(env, page, account) {
  await openApp(env, page);
  const login = page.getByRole('heading', { name: 'Welcome Back' });
  await Promise.race([
    page.locator('[data-testid="main-layout"]').waitFor({ timeout: WAIT_MS }),
    login.waitFor({ timeout: WAIT_MS }),
  ]);
  if (await login.isVisible()) await signInViaUi(page, account);
  await waitForMainLayout(page);
  await waitForStore(page, (s) => s.socketConnected && s.friends.length > 0, 'a signed-in page');
}

/** Opens the messages page so that the installation registers its device; resolves with its id. */
async function registerDevice(env, page, account) {
  await page.getByRole('button', { name: 'Mesajlar' }).first().click();
  const deadline = Date.now() + WAIT_MS;
  for (;;) {
    const id = await page.evaluate(() => localStorage.getItem('velmora_desktop_e2ee_device_id'));
    const { devices } = await env.request('GET', '/api/user/devices', undefined, account.token);
    if (id && devices.some((d) => d.deviceId === id)) return id;
    if (Date.now() > deadline) throw new Error(`no registered device for ${account.name}`);
    await page.waitForTimeout(100);
  }
}

async function devicesOf(env, account) {
  return (await env.request('GET', '/api/user/devices', undefined, account.token)).devices;
}

/**
 * Stores messages over REST with copies made by the browser's Web Crypto, in the client's copy
 * format (fresh ephemeral P-256 key per copy, AES-256-GCM, IV in front): one copy per device of
 * the receiver and then of the sender. Each job: {token, receiverId, senderDeviceId, devices, texts}.
 */
async function seed(page, serviceOrigin, jobs) {
  return page.evaluate(
    async ({ serviceOrigin, jobs }) => {
      const subtle = crypto.subtle;
      const curve = { name: 'ECDH', namedCurve: 'P-256' };
      const b64 = (bytes) => {
        let s = '';
        for (let i = 0; i < bytes.length; i += 0x8000) {
          s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        }
        return btoa(s);
      };
      const imported = new Map();
      const importDevice = async (device) => {
        if (!imported.has(device.deviceId)) {
          imported.set(
            device.deviceId,
            await subtle.importKey('jwk', device.publicKeyJwk, curve, false, []),
          );
        }
        return imported.get(device.deviceId);
      };
      const copyFor = async (text, device, senderDeviceId) => {
        const ephemeral = await subtle.generateKey(curve, true, ['deriveKey']);
        const key = await subtle.deriveKey(
          { name: 'ECDH', public: await importDevice(device) },
          ephemeral.privateKey,
          { name: 'AES-GCM', length: 256 },
          false,
          ['encrypt'],
        );
        const iv = crypto.getRandomValues(new Uint8Array(12));
        const sealed = new Uint8Array(
          await subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(text)),
        );
        const joined = new Uint8Array(iv.length + sealed.length);
        joined.set(iv);
        joined.set(sealed, iv.length);
        return {
          deviceId: device.deviceId,
          ciphertext: b64(joined),
          ephemeralPublicKey: JSON.stringify(await subtle.exportKey('jwk', ephemeral.publicKey)),
          senderDeviceId,
        };
      };
      const sendOne = async (job, text) => {
        const encryptedPayloads = await Promise.all(
          job.devices.map((device) => copyFor(text, device, job.senderDeviceId)),
        );
        const response = await fetch(`${serviceOrigin}/api/directmessages/send`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${job.token}` },
          body: JSON.stringify({
            receiverId: job.receiverId,
            content: '',
            messageType: 'text',
            isE2EE: true,
            encryptedPayloads,
          }),
        });
        if (!response.ok) throw new Error(`send: ${response.status} ${await response.text()}`);
      };
      // Jobs run one after another so that creation order is the numbering; a few sends of one
      // job overlap, then the batch settles before the next.
      const started = performance.now();
      let count = 0;
      for (const step of jobs) {
        // The last one alone, so that it is the newest of its run.
        const body = step.texts.slice(0, -1);
        for (let i = 0; i < body.length; i += 8) {
          await Promise.all(body.slice(i, i + 8).map((text) => sendOne(step, text)));
        }
        await sendOne(step, step.texts[step.texts.length - 1]);
        count += step.texts.length;
      }
      return { count, ms: performance.now() - started };
    },
    { serviceOrigin, jobs },
  );
}

/** A public P-256 JWK the service accepts, made in Node. */
async function generatedPublicJwk() {
  const pair = await crypto.subtle.generateKey({ name: 'ECDH', namedCurve: 'P-256' }, true, [
    'deriveKey',
  ]);
  const { kty, crv, x, y } = await crypto.subtle.exportKey('jwk', pair.publicKey);
  return { kty, crv, x, y };
}

/**
 * Clicks the conversation entry of `peerId` and measures in the page from the click to the
 * moment the page's list shows `SHOWN` decrypted bubbles ending with `lastText`.
 */
async function timedOpen(page, peerId, lastText) {
  await page.evaluate(
    ({ peerId, lastText, shown, waitMs }) => {
      window.__benchOpen = new Promise((resolve, reject) => {
        let started = null;
        const entrySelector = `[data-testid="conversation-entry"][data-user-id="${peerId}"]`;
        const onClick = (event) => {
          if (event.target instanceof Element && event.target.closest(entrySelector)) {
            started = performance.now();
          }
        };
        window.addEventListener('click', onClick, true);
        const done = () => {
          const list = document.querySelector(
            '[data-testid="messages-page"]:not([data-dock]) [data-testid="message-list"]',
          );
          if (started === null || !list) return false;
          const texts = [...list.querySelectorAll('[data-testid="message-text"]')].map(
            (node) => node.textContent,
          );
          return (
            texts.length === shown &&
            texts[texts.length - 1] === lastText &&
            !texts.some((text) => text.startsWith('🔒'))
          );
        };
        const timer = setTimeout(() => {
          observer.disconnect();
          reject(new Error(`conversation ${peerId} not shown within ${waitMs} ms`));
        }, waitMs);
        const observer = new MutationObserver(() => {
          if (!done()) return;
          const ms = performance.now() - started;
          observer.disconnect();
          clearTimeout(timer);
          window.removeEventListener('click', onClick, true);
          resolve(ms);
        });
        observer.observe(document.body, { childList: true, subtree: true, characterData: true });
      });
    },
    { peerId, lastText, shown: SHOWN, waitMs: WAIT_MS },
  );
  await page.locator(`[data-testid="conversation-entry"][data-user-id="${peerId}"]`).click();
  return page.evaluate(() => window.__benchOpen);
}

/** From the Enter key to the stored message (not the echo) in the list. */
async function timedSend(page, composer, text) {
  await composer.fill(text);
  await page.evaluate(
    ({ text, waitMs }) => {
      window.__benchSend = new Promise((resolve, reject) => {
        let started = null;
        const onKey = (event) => {
          if (event.key === 'Enter') started = performance.now();
        };
        window.addEventListener('keydown', onKey, true);
        const timer = setTimeout(() => reject(new Error(`"${text}" not stored in time`)), waitMs);
        const check = () => {
          const stored = [
            ...document.querySelectorAll(
              '[data-testid="messages-page"]:not([data-dock]) [data-testid="message"]',
            ),
          ].find(
            (node) =>
              !(node.getAttribute('data-message-id') ?? 'temp_').startsWith('temp_') &&
              node.querySelector('[data-testid="message-text"]')?.textContent === text,
          );
          if (started === null || !stored) return;
          observer.disconnect();
          clearTimeout(timer);
          window.removeEventListener('keydown', onKey, true);
          resolve(performance.now() - started);
        };
        const observer = new MutationObserver(check);
        observer.observe(document.body, { childList: true, subtree: true, attributes: true });
      });
    },
    { text, waitMs: WAIT_MS },
  );
  await composer.press('Enter');
  return page.evaluate(() => window.__benchSend);
}

async function main() {
  const env = await startE2E();
  try {
    const ayla = await env.registerViaApi();
    const bora = await env.registerViaApi();
    const cem = await env.registerViaApi();
    for (const peer of [bora, cem]) {
      await env.request('POST', '/api/friends/add', { userId: peer.user._id }, ayla.token);
      await env.request('POST', '/api/friends/accept', { userId: ayla.user._id }, peer.token);
    }

    // Each side's installation registers its real device key.
    const { context: aylaContext, page } = await env.newUser({ host: true });
    await ensureSignedIn(env, page, ayla);
    const aylaDevice = await registerDevice(env, page, ayla);
    const { context: boraContext, page: boraPage } = await env.newUser();
    await ensureSignedIn(env, boraPage, bora);
    const boraDevice = await registerDevice(env, boraPage, bora);
    await boraContext.close();
    // Ayla's app stays away while the store fills (no notification per stored message).
    await page.goto('about:blank');

    const aylaDevices = await devicesOf(env, ayla);
    const boraDevices = await devicesOf(env, bora);
    const seeder = (await env.newUser()).page;
    await seeder.goto(env.url('/logo.png'));
    const texts = (peer, count) => Array.from({ length: count }, (_, i) => textOf(peer, i));
    const boraTexts = texts('bora', MESSAGES);
    const jobs = [];
    // Alternating runs of 50 from each side, numbered in creation order.
    for (let i = 0; i < MESSAGES; i += 50) {
      const fromAyla = (i / 50) % 2 === 0;
      jobs.push({
        token: fromAyla ? ayla.token : bora.token,
        receiverId: fromAyla ? bora.user._id : ayla.user._id,
        senderDeviceId: fromAyla ? aylaDevice : boraDevice,
        devices: fromAyla ? [...boraDevices, ...aylaDevices] : [...aylaDevices, ...boraDevices],
        texts: boraTexts.slice(i, i + 50),
      });
    }
    jobs.push({
      token: ayla.token,
      receiverId: cem.user._id,
      senderDeviceId: aylaDevice,
      devices: aylaDevices,
      texts: texts('cem', OTHER_MESSAGES),
    });
    console.log(
      `== storing ${MESSAGES} + ${OTHER_MESSAGES} encrypted messages (browser Web Crypto)`,
    );
    const seeded = await seed(seeder, env.serviceOrigin, jobs);
    console.log(`   ${seeded.count} stored in ${round(seeded.ms / 1000)} s`);
    const check = await env.request(
      'GET',
      `/api/directmessages/conversation/${bora.user._id}?limit=1`,
      undefined,
      ayla.token,
    );
    if (!check.hasMore || check.messages[0]?.isE2EE !== true) {
      throw new Error('the seeded conversation is not what the bench expects');
    }

    // Four more devices of the peer, before Ayla's view lists them.
    for (let i = 1; i <= EXTRA_PEER_DEVICES; i += 1) {
      await env.request(
        'POST',
        '/api/user/devices',
        {
          deviceId: `bench-extra-${i}`,
          deviceName: `Bench ${i}`,
          publicKey: await generatedPublicJwk(),
        },
        bora.token,
      );
    }

    await ensureSignedIn(env, page, ayla);
    await page.getByRole('button', { name: 'Mesajlar' }).first().click();
    for (const peer of [bora, cem]) {
      await page
        .locator(`[data-testid="conversation-entry"][data-user-id="${peer.user._id}"]`)
        .waitFor({ timeout: WAIT_MS });
    }
    const cdp = await aylaContext.newCDPSession(page);
    await cdp.send('HeapProfiler.enable');
    const heapBefore = await heapUsed(cdp);

    console.log(
      `== ${OPENINGS} openings, alternating between ${MESSAGES} and ${OTHER_MESSAGES} messages`,
    );
    const openBora = [];
    const openCem = [];
    let heapAfterFirst = 0;
    for (let n = 1; n <= OPENINGS; n += 1) {
      const toBora = n % 2 === 1;
      const ms = toBora
        ? await timedOpen(page, bora.user._id, textOf('bora', MESSAGES - 1))
        : await timedOpen(page, cem.user._id, textOf('cem', OTHER_MESSAGES - 1));
      (toBora ? openBora : openCem).push(ms);
      if (n === 1) heapAfterFirst = await heapUsed(cdp);
    }
    const heapAfterAll = await heapUsed(cdp);

    console.log(`== ${SENDS} sends to a peer with ${1 + EXTRA_PEER_DEVICES} devices`);
    const composer = page.getByPlaceholder(`${bora.name} ile mesajlaş...`);
    if (OPENINGS % 2 === 0) await timedOpen(page, bora.user._id, textOf('bora', MESSAGES - 1));
    const sendMs = [];
    for (let i = 0; i < SENDS; i += 1)
      sendMs.push(await timedSend(page, composer, `bench gönderim ${i}`));
    const [lastSent] = (
      await env.request(
        'GET',
        `/api/directmessages/conversation/${bora.user._id}?limit=1`,
        undefined,
        ayla.token,
      )
    ).messages;
    const copies = lastSent.encryptedPayloads.length;
    if (copies !== 1 + EXTRA_PEER_DEVICES + 1) {
      throw new Error(`the last send carried ${copies} copies, not ${2 + EXTRA_PEER_DEVICES}`);
    }

    const result = {
      at: new Date().toISOString(),
      storedMessages: MESSAGES,
      shownMessages: SHOWN,
      openMs: stats(openBora),
      openSmallMs: stats(openCem),
      heapMiB: {
        beforeOpening: mib(heapBefore),
        afterFirstOpening: mib(heapAfterFirst),
        afterAllOpenings: mib(heapAfterAll),
        openings: OPENINGS,
        growth: mib(heapAfterAll - heapAfterFirst),
      },
      sendMs: { ...stats(sendMs), first: round(sendMs[0]), copies },
      seedSeconds: round(seeded.ms / 1000),
      aims: AIMS,
    };

    const rows = [
      [
        `open ${MESSAGES}-message conversation, ${SHOWN} shown (median ms)`,
        result.openMs.median,
        `≤ ${AIMS.openMs}`,
      ],
      [
        `open ${OTHER_MESSAGES}-message conversation (median ms)`,
        result.openSmallMs.median,
        `≤ ${AIMS.openMs}`,
      ],
      ['JS heap after 1st opening (MiB)', result.heapMiB.afterFirstOpening, ''],
      [`JS heap after ${OPENINGS} openings (MiB)`, result.heapMiB.afterAllOpenings, ''],
      ['heap growth 1 → all (MiB)', result.heapMiB.growth, 'flat'],
      [`send, ${copies} copies (median ms)`, result.sendMs.median, ''],
      ['send, first (device lists fetched) (ms)', result.sendMs.first, ''],
    ];
    printRows(rows);
    console.log(`open samples (ms): ${result.openMs.samples.join(', ')}`);

    appendRun(outFile, result);
  } finally {
    await env.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
