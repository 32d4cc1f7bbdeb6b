// A video call between the real host window and a Chromium user: both on the stand-in service
// the host's web build talks to, fake camera and microphone on both sides. Media flow both ways
// (getStats through the tests' own RTCPeerConnection wrapper), remote frames show in the host
// window, and hanging up in the host closes both call screens.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { rtcRecorderScript } from '../e2e/lib/rtc.js';
import { launchChromium } from '../lib/chromium.js';
import { Host, newConfigHome } from '../lib/host.js';
import { pageText, signInWithPassword, waitForSelector } from '../lib/pageUi.js';
import { startServiceForHost } from '../lib/service.js';
import { startStaticServer } from '../lib/staticServer.js';
import { buildDir, waitFor } from '../lib/util.js';

const js = (value) => JSON.stringify(value);
const webDir = path.join(buildDir, 'web');

let service;
let web;
before(async () => {
  // A STUN entry nobody answers keeps the build's public fallback servers out of the test.
  service = await startServiceForHost({
    label: 'host-call',
    env: { VELMORA_ICE_SERVERS: JSON.stringify([{ urls: 'stun:127.0.0.1:9' }]) },
  });
  web = await startStaticServer(webDir);
});
after(async () => {
  await web?.close();
  await service?.dispose();
});



// Both connections are authenticated once each side sees the other online.
const seesOnline = (session, friend) =>
  waitForSelector(session, `[data-testid="sidebar-friend"][data-user-id="${friend.id}"] .bg-green-500`);

const click = (session, selector) =>
  waitFor(
    () => session.evaluate(`(() => { const el = document.querySelector(${js(selector)}); el?.click(); return !!el; })()`),
    { what: selector },
  );

/** Inbound and outbound bytes by kind of the page's open connection. */
const bytes = (session) =>
  session.evaluate(`(async () => {
    const pc = (window.__e2ePeers ?? []).filter((p) => p.connectionState !== 'closed').at(-1);
    if (!pc) return null;
    const out = { audio: { in: 0, out: 0 }, video: { in: 0, out: 0 } };
    (await pc.getStats()).forEach((s) => {
      if (!out[s.kind]) return;
      if (s.type === 'inbound-rtp') out[s.kind].in += s.bytesReceived ?? 0;
      if (s.type === 'outbound-rtp') out[s.kind].out += s.bytesSent ?? 0;
    });
    return out;
  })()`);

const flowing = (b) => b && ['audio', 'video'].every((k) => b[k].in > 20000 && b[k].out > 20000);
const remoteFrames = `(() => {
  const v = document.querySelector('[data-testid="remote-video"]');
  return !!v && v.videoWidth > 0 && !v.classList.contains('invisible');
})()`;

test('a video call between the host window and Chromium carries media both ways and hangs up', async () => {
  const ayla = await service.account('ayla');
  const bora = await service.account('bora');
  await service.request('POST', '/api/friends/add', { userId: bora.id }, ayla.token);
  await service.request('POST', '/api/friends/accept', { userId: ayla.id }, bora.token);

  const host = await Host.start({ configHome: newConfigHome('call') });
  const chromium = await launchChromium(web.origin);
  const recorder = `(${rtcRecorderScript})()`;
  try {
    await host.session.send('Page.addScriptToEvaluateOnNewDocument', { source: recorder });
    await host.navigate(await host.session.evaluate('location.href'));
    await chromium.session.send('Page.addScriptToEvaluateOnNewDocument', { source: recorder });
    await chromium.navigate();
    await signInWithPassword(host.session, bora);
    await signInWithPassword(chromium.session, ayla);
    await seesOnline(host.session, ayla);
    await seesOnline(chromium.session, bora);

    await click(chromium.session, `[data-testid="sidebar-friend"][data-user-id="${bora.id}"] [aria-label="Görüntülü Ara"]`);
    await click(host.session, '[role="dialog"][aria-label="Gelen arama"] [aria-label="Kabul Et"]');
    for (const side of [host, chromium]) {
      await waitForSelector(side.session, '[data-testid="call-screen"][data-status="connected"]');
      await waitFor(async () => flowing(await bytes(side.session)), { what: 'audio and video both ways', timeoutMs: 60000 });
      await waitFor(() => side.session.evaluate(remoteFrames), { what: 'remote video frames on screen' });
    }

    await click(host.session, '[aria-label="Aramayı Sonlandır"]');
    for (const side of [host, chromium]) {
      await waitFor(() => side.session.evaluate(`document.querySelector('[data-testid="call-screen"]') === null`), {
        what: 'the call screen to close',
      });
      const live = await side.session.evaluate(
        `(window.__e2eStreams ?? []).flatMap((s) => s.getTracks()).filter((t) => t.readyState === 'live').length`,
      );
      assert.equal(live, 0, 'no capture left running');
    }
  } catch (error) {
    error.message += `\n--- host page:\n${await pageText(host.session).catch(() => '?')}\n--- host log:\n${host.log.join('')}\n--- service log:\n${service.logText()}`;
    throw error;
  } finally {
    try {
      await chromium.stop();
    } finally {
      assert.deepEqual(await host.stop(), { code: 0, signal: null });
    }
  }
});
