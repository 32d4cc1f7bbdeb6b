/** Steps of the call tests: signed-in users whose pages record WebRTC, and the call views. */
import { UI_TIMEOUT_MS } from './harness.js';
import { recordingHostScript } from './bridgeStandIn.js';
import { rtcRecorderScript } from './rtc.js';
import { openApp, signInViaUi, waitForMainLayout, waitForStore } from './ui.js';

/** A page's getUserMedia refuses, as when the user denies the microphone. */
export function refuseCaptureScript() {
  const refuse = () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError'));
  navigator.mediaDevices.getUserMedia = refuse;
}

/**
 * Signs `account` in on a new browser user whose page records its peer connections.
 * `bridge`: the recording host stand-in with one screen source; `scripts`: more init scripts;
 * `sees`: a friend already signed in, whom the page must list online (its connection is then
 * authenticated, so call events reach it).
 */
export async function callUser(env, account, { bridge = false, scripts = [], sees = null } = {}) {
  const { context, page } = await env.newUser();
  await context.addInitScript(rtcRecorderScript);
  if (bridge) await context.addInitScript(recordingHostScript);
  for (const script of scripts) await context.addInitScript(script);
  await openApp(env, page);
  await signInViaUi(page, account);
  await waitForMainLayout(page);
  await waitForStore(page, (s) => s.socketConnected, 'a connected realtime connection');
  if (sees) {
    const id = sees.user._id;
    await waitForStore(page, (s) => s.onlineUsers.includes(id), `${sees.name} online`);
  }
  return page;
}

/** Calls a friend from the sidebar's friend row. */
export async function startCall(page, friend, { video = true } = {}) {
  const row = page.locator(`[data-testid="sidebar-friend"][data-user-id="${friend.user._id}"]`);
  await row.hover();
  await row.getByRole('button', { name: video ? 'Görüntülü Ara' : 'Sesli Ara', exact: true }).click();
  await page.getByRole('dialog', { name: 'Giden arama' }).waitFor({ timeout: UI_TIMEOUT_MS });
}

export function incomingView(page) {
  return page.getByRole('dialog', { name: 'Gelen arama' });
}

export async function acceptCall(page) {
  await incomingView(page).getByRole('button', { name: 'Kabul Et' }).click();
}

export function callScreen(page) {
  return page.getByTestId('call-screen');
}

export async function waitConnected(page) {
  await page.locator('[data-testid="call-screen"][data-status="connected"]').waitFor({ timeout: UI_TIMEOUT_MS });
}

/** Waits until no call view is shown and the calls store has nothing open. */
export async function waitCallGone(page) {
  await page.waitForFunction(
    () => {
      const calls = window.__velmoraTest.stores.calls.getState();
      return !calls.callOverlayActive && !document.querySelector('[data-testid="call-screen"]');
    },
    null,
    { timeout: UI_TIMEOUT_MS },
  );
}
