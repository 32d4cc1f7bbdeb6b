// A group voice room with the real host window and two Chromium users, all three clicking the
// room at once with fake microphones: every page holds one connection to each other page with
// audio growing both ways. The host window then shares its screen (the page's own display
// capture, since the host lists no sources of its own) and the picture reaches both others on
// the connections already there; leaving from the host drops it everywhere and stops its capture.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { liveTracks, peerStats, rtcRecorderScript } from '../e2e/lib/rtc.js';
import { launchChromium } from '../lib/chromium.js';
import { Host, newConfigHome } from '../lib/host.js';
import { pageText, signInWithPassword, waitForSelector } from '../lib/pageUi.js';
import { startServiceForHost } from '../lib/service.js';
import { startStaticServer } from '../lib/staticServer.js';
import { buildDir, waitFor } from '../lib/util.js';

const js = (value) => JSON.stringify(value);
const webDir = path.join(buildDir, 'web');
const MEDIA_WAIT_MS = 90000;

let service;
let web;
before(async () => {
  // A STUN entry nobody answers keeps the build's public fallback servers out of the test.
  service = await startServiceForHost({
    label: 'host-voice',
    env: { VELMORA_ICE_SERVERS: JSON.stringify([{ urls: 'stun:127.0.0.1:9' }]) },
  });
  web = await startStaticServer(webDir);
});
after(async () => {
  try {
    await web?.close();
  } finally {
    await service?.dispose();
  }
});

async function api(method, urlPath, body, token) {
  const res = await service.request(method, urlPath, body, token);
  assert.ok(res.status >= 200 && res.status < 300, `${method} ${urlPath}: ${res.status} ${js(res.body)}`);
  return res.body;
}


async function signIn(session, user) {
  await signInWithPassword(session, user);
  await waitForSelector(session, 'button[data-page="groups"]');
}

/** Clicks the first enabled element matching `selector` whose text is `label` (any text when null). */
const clickMatching = (session, selector, label = null) =>
  waitFor(
    () =>
      session.evaluate(`(() => {
        const el = [...document.querySelectorAll(${js(selector)})]
          .find((e) => !e.disabled && (${js(label)} === null || e.textContent.trim() === ${js(label)}));
        el?.click();
        return !!el;
      })()`),
    { what: `${selector} ${label ?? ''}` },
  );

async function openRoom(session, group) {
  await clickMatching(session, 'button[data-page="groups"]');
  await waitFor(
    () =>
      session.evaluate(`(() => {
        const row = [...document.querySelectorAll('[data-testid="my-group-row"]')]
          .find((r) => r.textContent.includes(${js(group.name)}));
        row?.querySelector('button')?.click();
        return !!row;
      })()`),
    { what: 'the group in the list' },
  );
  await waitForSelector(session, `[data-testid="channel-tree"] button[data-channel-id="${group.channelId}"]`);
}

const roomCount = (session) =>
  session.evaluate(`document.querySelector('[data-testid="voice-room-count"]')?.textContent ?? null`);

/** The host's or a browser's page over CDP, as the e2e helpers (written for playwright) see one. */
const asPage = (session) => ({ evaluate: (fn, arg) => session.evaluate(`(${fn})(${js(arg)})`) });
const peers = (session) => peerStats(asPage(session));

/** Waits until the page holds `n` connected connections, each one's audio bytes both ways past `from` by 2000. */
async function grows(session, who, n, { from = null } = {}) {
  let last;
  try {
    return await waitFor(
      async () => {
        last = await peers(session);
        const past = (p, i, way) => p.audio[way] > (from?.[i]?.audio[way] ?? 0) + 2000;
        const ok = last.length === n && last.every((p, i) => p.state === 'connected' && past(p, i, 'received') && past(p, i, 'sent'));
        return ok && last;
      },
      { what: `${who}: ${n} connected connections with audio growing both ways`, timeoutMs: MEDIA_WAIT_MS },
    );
  } catch (error) {
    error.message += `; last: ${js(last)}`;
    throw error;
  }
}

test('the host window in a voice room: audio with both others, its screen share reaching them, then leaving', async () => {
  const ayla = await service.account('ayla');
  const bora = await service.account('bora');
  const cem = await service.account('cem');
  const { group } = await api('POST', '/api/groups', { groupName: `Ses ${ayla.name}`, isOpen: true }, ayla.token);
  const { channel } = await api(
    'POST',
    `/api/groups/${group._id}/channels`,
    { channelName: 'Sohbet', channelType: 'voice' },
    ayla.token,
  );
  for (const member of [bora, cem]) await api('POST', `/api/groups/${group._id}/join`, {}, member.token);
  const room = { name: group.groupName, channelId: channel._id };
  const recorder = `(${rtcRecorderScript})()`;

  const sides = [];
  let host;
  try {
    host = await Host.start({ configHome: newConfigHome('voice') });
    await host.session.send('Page.addScriptToEvaluateOnNewDocument', { source: recorder });
    await host.navigate(await host.session.evaluate('location.href'));
    sides.push({ who: 'host', session: host.session, user: ayla });
    for (const user of [bora, cem]) {
      const chromium = await launchChromium(web.origin);
      sides.push({ who: user.name, session: chromium.session, user, chromium });
      await chromium.session.send('Page.addScriptToEvaluateOnNewDocument', { source: recorder });
      await chromium.navigate();
    }
    for (const side of sides) {
      await signIn(side.session, side.user);
      await openRoom(side.session, room);
    }

    // All three click the room at once.
    await Promise.all(
      sides.map((side) =>
        side.session.evaluate(
          `document.querySelector('[data-testid="channel-tree"] button[data-channel-id="${room.channelId}"]').click()`,
        ),
      ),
    );
    for (const side of sides) {
      await waitFor(async () => (await roomCount(side.session)) === '3 kişi', { what: `${side.who}: three in the room` });
      side.joined = await grows(side.session, side.who, 2);
    }
    // Still growing after everyone is in: nobody's pair was replaced.
    for (const side of sides) await grows(side.session, side.who, 2, { from: side.joined });

    // The host window shares its screen: both others receive video on their pair with it, and
    // every pair keeps its connection and its audio.
    const [hostSide, ...others] = sides;
    await clickMatching(host.session, '[data-testid="voice-room"] button', 'Ekran paylaş');
    await waitForSelector(host.session, '[data-testid="voice-screen"]');
    for (const side of others) {
      await waitForSelector(side.session, `[data-testid="voice-screen"][data-sharer-id="${ayla.id}"]`, MEDIA_WAIT_MS);
      await waitFor(
        () => side.session.evaluate(`(document.querySelector('[data-testid="voice-screen-video"]')?.videoWidth ?? 0) > 0`),
        { what: `${side.who}: the shared picture decoding`, timeoutMs: MEDIA_WAIT_MS },
      );
      const now = await peers(side.session);
      assert.equal(now.length, 2, `${side.who}: no connection added`);
      const fromHost = now.findIndex((p) => p.video.received > 0);
      assert.ok(fromHost >= 0 && now.filter((p) => p.video.received > 0).length === 1, `${side.who}: video from the sharer only: ${js(now)}`);
      // The picture keeps arriving on the pair with the host.
      let last;
      await waitFor(
        async () => {
          last = await peers(side.session);
          return last.length === 2 && last[fromHost].video.received > now[fromHost].video.received + 20000;
        },
        { what: `${side.who}: shared video bytes growing`, timeoutMs: MEDIA_WAIT_MS },
      ).catch((error) => {
        error.message += `; last: ${js(last)}`;
        throw error;
      });
    }
    for (const side of sides) await grows(side.session, side.who, 2, { from: await peers(side.session) });
    const hostVideoOut = (await peers(hostSide.session)).map((p) => p.video.sent);
    assert.equal(hostVideoOut.length, 2);
    assert.ok(hostVideoOut.every((b) => b > 0), `the host sends its screen on both pairs: ${js(hostVideoOut)}`);

    // Leaving from the host drops it everywhere and stops its microphone and capture.
    await clickMatching(host.session, '[data-testid="voice-room"] button', 'Kanaldan ayrıl');
    for (const side of others) {
      await waitFor(async () => (await roomCount(side.session)) === '2 kişi', { what: `${side.who}: two left in the room` });
      await waitFor(
        () => side.session.evaluate(`document.querySelector('[data-testid="voice-screen"]') === null`),
        { what: `${side.who}: the shared screen gone` },
      );
      await grows(side.session, side.who, 1, { from: await peers(side.session) });
    }
    await waitFor(async () => (await liveTracks(asPage(host.session))).length === 0, { what: 'the host’s capture stopped' });
    assert.deepEqual(await peers(host.session), [], 'the host holds no connection');
  } catch (error) {
    const hostPage = host ? await pageText(host.session).catch(() => '?') : '-';
    error.message += `\n--- host page:\n${hostPage}\n--- host log:\n${host?.log.join('') ?? '-'}\n--- service log:\n${service.logText()}`;
    throw error;
  } finally {
    await stopAll(sides, host);
  }
});

/** Stops every browser and then the host, each step even when an earlier one failed. */
async function stopAll(sides, host) {
  const failures = [];
  for (const side of sides) {
    if (!side.chromium) continue;
    await side.chromium.stop().catch((e) => failures.push(e));
  }
  if (host) {
    const exit = await host.stop().catch((e) => (failures.push(e), null));
    if (exit) assert.deepEqual(exit, { code: 0, signal: null }, 'the host exits cleanly');
  }
  if (failures.length) throw failures[0];
}
