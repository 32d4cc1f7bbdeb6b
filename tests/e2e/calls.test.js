// One-to-one calls between real browser users: ringing, media both ways, the call screen's
// controls, hang-ups, a refusal, a second installation, a refused microphone, and screen sharing
// with drawing and remote control through a recording host stand-in.
import assert from 'node:assert/strict';
import { describe } from 'node:test';
import { useE2E, UI_TIMEOUT_MS } from './lib/harness.js';
import {
  acceptCall,
  callScreen,
  callUser,
  incomingView,
  refuseCaptureScript,
  startCall,
  waitCallGone,
  waitConnected,
} from './lib/calls.js';
import { bridgeCalls } from './lib/bridgeStandIn.js';
import { liveTracks, mediaGrows, onePeer, oneAnswerPerOffer, until } from './lib/rtc.js';
import { twoFriends } from './lib/social.js';

const { test } = useE2E();

/** Ayla calls Bora (video unless told), Bora accepts, both connected. */
async function connectedCall(env, { video = true, callerOptions, calleeOptions, whileRinging } = {}) {
  const [ayla, bora] = await twoFriends(env);
  const caller = await callUser(env, ayla, callerOptions);
  const callee = await callUser(env, bora, { ...calleeOptions, sees: ayla });
  await whileRinging?.(null, [caller, callee]);
  await startCall(caller, bora, { video });
  await incomingView(callee).waitFor({ timeout: UI_TIMEOUT_MS });
  await whileRinging?.(true, [caller, callee]);
  await acceptCall(callee);
  await Promise.all([waitConnected(caller), waitConnected(callee)]);
  return { ayla, bora, caller, callee };
}

/** Makes the recording host stand-in list no screen sources (added after it). */
function noScreenSources() {
  const host = window.__OSTRA_INTERNALS__;
  const invoke = host.invoke;
  host.invoke = async (command, args) => {
    if (args?.channel !== 'screen:get-sources') return invoke(command, args);
    window.__e2eBridgeCalls.push({ channel: args.channel, args: [] });
    return [];
  };
}

/** The chat dock's launcher, which steps aside while a call rings, runs or is minimised. */
const dockLauncher = (page) => page.getByTestId('chat-dock-launcher');
async function dockShown(pages, shown) {
  for (const page of pages) await dockLauncher(page).waitFor({ state: shown ? 'visible' : 'hidden', timeout: UI_TIMEOUT_MS });
}

/** The energy of the audio a page receives, after it has stopped (or kept) changing. */
const audioEnergy = async (page) => (await onePeer(page)).audio.energy;

describe('one-to-one calls', () => {
  for (const hangsUp of ['caller', 'callee']) {
    test(`a video call flows both ways and the ${hangsUp} hangs up`, async (env) => {
      // Before the call the dock is there; while it rings it is not (the caller's side too).
      const whileRinging = hangsUp === 'caller' ? (ringing, pages) => dockShown(pages, !ringing) : undefined;
      const { caller, callee } = await connectedCall(env, { whileRinging });
      if (hangsUp === 'caller') await dockShown([caller, callee], false);
      const start = { caller: await onePeer(caller), callee: await onePeer(callee) };
      await mediaGrows(caller, start.caller);
      await mediaGrows(callee, start.callee);

      if (hangsUp === 'caller') {
        // Timer and both ping figures.
        for (const page of [caller, callee]) {
          await page.getByTestId('call-timer').filter({ hasText: /^\d+:\d\d$/ }).waitFor();
          await page.getByTestId('own-ping').filter({ hasText: /^\d+ms$/ }).waitFor({ timeout: UI_TIMEOUT_MS });
          await page.getByTestId('remote-ping').filter({ hasText: /^\d+ms$/ }).waitFor({ timeout: UI_TIMEOUT_MS });
        }

        // Muting stops the energy Bora receives; unmuting brings it back.
        await caller.getByRole('button', { name: 'Sesi Kapat' }).click();
        let settled = await audioEnergy(callee);
        await until(
          async () => {
            const now = await audioEnergy(callee);
            const still = now - settled < 1e-6;
            settled = now;
            return still;
          },
          (still) => still,
          'received audio energy to stop growing',
        );
        await caller.getByRole('button', { name: 'Sesi Aç' }).click();
        await until(() => audioEnergy(callee), (now) => now > settled + 1e-4, 'audio energy to grow again');

        // Bora switches the camera off: Ayla sees the avatar instead of the video.
        const remoteVideo = caller.getByTestId('remote-video');
        await caller.waitForFunction(() => !document.querySelector('[data-testid="remote-video"]').classList.contains('invisible'));
        await callee.getByRole('button', { name: 'Kamerayı Kapat' }).click();
        await caller.waitForFunction(() => document.querySelector('[data-testid="remote-video"]').classList.contains('invisible'));
        assert.equal(await remoteVideo.isVisible(), false);

        // Minimised, the card can be dragged off the user panel, whose headphone switch silences
        // the call's remote audio at once; restored, the call goes on.
        await caller.getByRole('button', { name: 'Küçült — arka planda aramaya devam et' }).click();
        const handle = caller.getByTitle('Sürükle');
        await handle.waitFor();
        await dockShown([caller], false);
        const from = await handle.boundingBox();
        await caller.mouse.move(from.x + 20, from.y + 10);
        await caller.mouse.down();
        await caller.mouse.move(from.x + 620, from.y - 190, { steps: 4 });
        await caller.mouse.up();
        const to = await handle.boundingBox();
        assert.ok(to.x > from.x + 500 && to.y < from.y - 100, `card moved from ${JSON.stringify(from)} to ${JSON.stringify(to)}`);
        const volume = (value) =>
          caller.waitForFunction((v) => document.querySelector('[data-testid="remote-video"]').volume === v, value);
        await caller.getByRole('button', { name: 'Kulaklığı Kapat' }).click();
        await volume(0);
        await caller.getByRole('button', { name: 'Kulaklığı Aç' }).click();
        await volume(1);
        await caller.getByRole('button', { name: 'Aramayı tam ekran aç' }).click();
        await mediaGrows(caller, await onePeer(caller));

        // Without a host, sharing takes the browser's own capture; nothing there executes
        // input, so the share is a "web" one and the viewer is offered no control.
        await callee.getByRole('button', { name: 'Ekran Paylaş' }).click();
        // The tile shows once the status arrived; the control button would show with it.
        await caller.getByTestId('tile-remote-screen').waitFor({ state: 'visible', timeout: UI_TIMEOUT_MS });
        assert.equal(await caller.getByRole('button', { name: 'Uzaktan Kontrol İste' }).count(), 0);
        await callee.getByRole('button', { name: 'Ekran Paylaşımını Durdur' }).click();
        await caller.getByTestId('tile-remote-screen').waitFor({ state: 'hidden', timeout: UI_TIMEOUT_MS });
      }

      const [hanger, other] = hangsUp === 'caller' ? [caller, callee] : [callee, caller];
      await hanger.getByRole('button', { name: 'Aramayı Sonlandır' }).click();
      await Promise.all([waitCallGone(hanger), waitCallGone(other)]);
      if (hangsUp === 'caller') await dockShown([caller, callee], true);
      for (const page of [caller, callee]) {
        assert.deepEqual(await liveTracks(page), [], 'no capture left running');
        const offers = await page.evaluate(() => window.__e2ePeers.map((pc) => pc.__e2e.offers));
        assert.ok(offers.every(oneAnswerPerOffer), JSON.stringify(offers));
      }
    });
  }

  test('a callee signed in twice: a refusal stops both ringing, an acceptance on one stops the other', async (env) => {
    const [ayla, bora] = await twoFriends(env);
    const caller = await callUser(env, ayla);
    const first = await callUser(env, bora, { sees: ayla });
    const second = await callUser(env, bora, { sees: ayla });

    await startCall(caller, bora, { video: false });
    await Promise.all([incomingView(first).waitFor(), incomingView(second).waitFor()]);
    await incomingView(first).getByRole('button', { name: 'Reddet' }).click();
    await Promise.all([waitCallGone(caller), waitCallGone(first), waitCallGone(second)]);

    await startCall(caller, bora, { video: false });
    await Promise.all([incomingView(first).waitFor(), incomingView(second).waitFor()]);
    await acceptCall(second);
    await waitCallGone(first);
    await Promise.all([waitConnected(caller), waitConnected(second)]);
    await mediaGrows(caller, await onePeer(caller), { kinds: ['audio'] });
    assert.deepEqual(await first.evaluate(() => window.__e2ePeers.length), 0, 'the other installation opened nothing');
    await caller.getByRole('button', { name: 'Aramayı Sonlandır' }).click();
    await waitCallGone(second);
  });

  test('a callee whose microphone is refused ends the call on both sides', async (env) => {
    const [ayla, bora] = await twoFriends(env);
    const caller = await callUser(env, ayla);
    const callee = await callUser(env, bora, { scripts: [refuseCaptureScript], sees: ayla });
    await startCall(caller, bora);
    await incomingView(callee).waitFor({ timeout: UI_TIMEOUT_MS });
    await acceptCall(callee);
    // The caller does not stay on "Bağlanıyor...".
    await Promise.all([waitCallGone(caller), waitCallGone(callee)]);
    assert.deepEqual(await liveTracks(caller), []);
  });

  test('screen sharing: a viewer draws on it, takes control, and stopping the share ends control', async (env) => {
    // The host lists no screen, as this client's host does: the webview's own capture is shared.
    const { caller, callee } = await connectedCall(env, {
      video: false,
      callerOptions: { bridge: true, scripts: [noScreenSources] },
    });
    const unshared = await onePeer(callee);
    await caller.getByRole('button', { name: 'Ekran Paylaş' }).click();
    const remoteScreen = callee.getByTestId('tile-remote-screen');
    await remoteScreen.waitFor({ state: 'visible', timeout: UI_TIMEOUT_MS });
    await callee.waitForFunction(() => document.querySelector('[data-testid="remote-screen-video"]').videoWidth > 0);
    // The screen's video flows on the call's one connection (an audio call: all of it is screen).
    await until(() => onePeer(callee), (now) => now.video.received > unshared.video.received + 20_000, 'screen video bytes to grow');
    assert.equal(await callee.evaluate(() => window.__e2ePeers.length), 1, 'renegotiated on the live connection');
    assert.deepEqual((await bridgeCalls(caller, 'screen:')).map((c) => c.channel), ['screen:get-sources']);

    // Drawing: allowed by the sharer, drawn by the viewer, seen on both and handed to the overlay.
    await caller.getByRole('button', { name: 'Karşıdakine ekran üstüne çizim izni ver' }).click();
    await remoteScreen.getByText('Çizebilirsin').waitFor();
    const box = await remoteScreen.boundingBox();
    await callee.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.4);
    await callee.mouse.down();
    await callee.mouse.move(box.x + box.width * 0.6, box.y + box.height * 0.5, { steps: 5 });
    await callee.mouse.up();
    const inked = (page, tile) =>
      page.waitForFunction((id) => {
        const canvas = document.querySelector(`[data-testid="${id}"] canvas`);
        const data = canvas?.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        return data?.some((value, i) => i % 4 === 3 && value > 0);
      }, tile);
    await Promise.all([inked(callee, 'tile-remote-screen'), inked(caller, 'tile-own-screen')]);
    await until(() => bridgeCalls(caller, 'annot:'), (calls) => calls.some((c) => c.channel === 'annot:stroke'), 'annot:stroke');
    const annot = await bridgeCalls(caller, 'annot:');
    assert.equal(annot[0].channel, 'annot:show');
    const stroke = annot.find((c) => c.channel === 'annot:stroke').args[0];
    assert.ok(stroke.x0 >= 0 && stroke.x1 <= 1 && stroke.w === 3, JSON.stringify(stroke));

    // Remote control: asked, allowed, a click reaches the host.
    await callee.getByRole('button', { name: 'Uzaktan Kontrol İste' }).click();
    const question = caller.getByRole('dialog', { name: 'Uzaktan Kontrol İsteği' });
    await question.waitFor();
    await question.getByRole('button', { name: 'İzin Ver' }).click();
    await caller.getByText('bilgisayarınızı kontrol ediyor').waitFor();
    const layer = callee.getByTestId('remote-input-layer');
    await layer.waitFor();
    await layer.click({ position: { x: 20, y: 20 } });
    await until(() => bridgeCalls(caller, 'robot:click'), (calls) => calls.length >= 2, 'robot:click down and up');
    const clicks = await bridgeCalls(caller, 'robot:click');
    assert.deepEqual(clicks.map((c) => [c.args[0].button, c.args[0].action]), [['left', 'down'], ['left', 'up']]);

    // Stopping the share ends control: the host stops taking input, and later input is dropped.
    await caller.getByRole('button', { name: 'Ekran Paylaşımını Durdur' }).click();
    await remoteScreen.waitFor({ state: 'hidden' });
    await until(() => bridgeCalls(caller, 'robot:set-allowed'), (calls) => calls.at(-1)?.args[0] === false, 'robot:set-allowed false');
    await layer.waitFor({ state: 'detached' });
    const received = () => caller.evaluate(() => window.__e2ePeers.at(-1).__e2e.channels[0].received.length);
    const before = await received();
    await callee.evaluate(() =>
      window.__e2ePeers.at(-1).__e2e.channels[0].channel.send(JSON.stringify({ type: 'mouse-down', x: 0.5, y: 0.5, button: 'left' })),
    );
    await until(received, (count) => count > before, 'the late input to arrive');
    assert.equal((await bridgeCalls(caller, 'robot:click')).length, 2, 'late input is not executed');
    const allowed = await bridgeCalls(caller, 'robot:set-allowed');
    assert.deepEqual(allowed.map((c) => c.args[0]), [true, false]);
    assert.ok((await bridgeCalls(caller, 'annot:')).some((c) => c.channel === 'annot:hide'));
    // The share's end is renegotiated too; its answer may still be on its way.
    await until(
      () => caller.evaluate(() => window.__e2ePeers.at(-1).__e2e.offers),
      (offers) => offers.length === 3 && oneAnswerPerOffer(offers),
      'one answer to each of the three offers',
    );
  });

  test('the audio settings popover hears the fake microphone', async (env) => {
    const account = await env.registerViaApi();
    const page = await callUser(env, account);
    await page.getByRole('button', { name: 'Ses Ayarları' }).click();
    const popover = page.getByRole('dialog', { name: 'Ses Ayarları' });
    await popover.getByRole('button', { name: 'Mic Testi' }).click();
    await popover.getByText('Mikrofon testi acik: Ses algilaniyor.').waitFor({ timeout: UI_TIMEOUT_MS });
    await popover.getByRole('button', { name: 'Durdur' }).click();
    await popover.getByText('Mikrofon testi durduruldu.').waitFor();
    assert.deepEqual(await liveTracks(page), []);
  });
});
