/**
 * A signed-in client over time: access tokens that run out mid-session (the service refuses the
 * realtime connection at expiry) and a service that restarts underneath it. The service hands
 * out tokens that live a few seconds.
 */
import assert from 'node:assert/strict';
import { describe } from 'node:test';
import { UI_TIMEOUT_MS, useE2E } from './lib/harness.js';
import {
  countRequests,
  openApp,
  signInViaUi,
  storeState,
  waitForMainLayout,
  waitForStore,
  watchRealtime,
} from './lib/ui.js';

const TOKEN_TTL_S = 5;
const { test } = useE2E({ accessTokenTtl: TOKEN_TTL_S });

function expiryMs(token) {
  const payload = JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString());
  return payload.exp * 1000;
}

/** Waits until the page's current access token has run out (by its own `exp`). */
async function untilTokenExpired(page) {
  const { token } = await storeState(page);
  const expiry = expiryMs(token);
  // Whole seconds on the service side: one more second makes the refusal certain.
  await page.waitForTimeout(Math.max(0, expiry - Date.now()) + 1000);
  return token;
}

async function signedInUser(env) {
  const account = await env.registerViaApi();
  const { page } = await env.newUser();
  const frames = watchRealtime(page);
  await openApp(env, page);
  await signInViaUi(page, account);
  await waitForMainLayout(page);
  await waitForStore(
    page,
    (s) => s.socketConnected && s.onlineUsers.includes(s.user._id),
    'authenticated connection',
  );
  return { account, page, frames };
}

function authenticatedAfter(frames, index) {
  return frames.received.slice(index).some((f) => f.event === 'onlineUsers');
}

describe('token renewal', () => {
  test('when the token runs out, the connection and parallel requests share one renewal', async (env) => {
    const { page, frames } = await signedInUser(env);
    const { token: expired } = await storeState(page);
    const refreshes = countRequests(page, '/api/auth/refresh');
    const refused = new Promise((resolve) => {
      page.on('console', (m) => m.text().includes('authentication refused') && resolve());
    });

    // Hold the refresh answer so that every party asks while it is in flight.
    let release;
    const gate = new Promise((resolve) => (release = resolve));
    await page.route('**/api/auth/refresh', async (route) => {
      await gate;
      await route.continue();
    });
    // At expiry the service tells the connection ("auth-error"), and the client renews.
    await refused;
    const deadline = Date.now() + UI_TIMEOUT_MS;
    while (refreshes.length === 0 && Date.now() < deadline) await page.waitForTimeout(50);
    assert.equal(refreshes.length, 1, 'the connection asked for a renewal');
    let refusedCalls = 0;
    const allRefused = new Promise((resolve) => {
      page.on('response', (response) => {
        if (response.status() === 401 && ++refusedCalls === 3) resolve();
      });
    });
    await page.evaluate(() => {
      const hooks = window.__velmoraTest;
      window.__e2eCalls = Promise.all(
        ['/api/user/profile', '/api/friends', '/api/groups'].map((path) =>
          hooks.api.get(path).then((r) => r.status),
        ),
      );
    });
    // Released once all three were refused, so that they wait for the renewal in flight.
    await allRefused;
    release();

    assert.deepEqual(await page.evaluate(() => window.__e2eCalls), [200, 200, 200]);
    // Counted now: the renewed token lives only seconds too, and its own expiry renews again.
    assert.equal(refreshes.length, 1, 'one refresh for every waiting party');
    const state = await waitForStore(
      page,
      (s) =>
        frames.sent.some((f) => f.event === 'authenticate' && f.args[0].token === s.token) &&
        s.token !== expired,
      'the connection authenticated with the renewed token',
    );
    assert.equal(state.isAuthenticated, true);
    assert.ok(state.socketConnected);
    await waitForMainLayout(page);
  });

  test('a request after expiry is renewed without the user noticing, again and again', async (env) => {
    const { page, frames } = await signedInUser(env);
    for (let round = 0; round < 2; round += 1) {
      const expired = await untilTokenExpired(page);
      const status = await page.evaluate(() =>
        window.__velmoraTest.api.get('/api/user/profile').then((r) => r.status),
      );
      assert.equal(status, 200);
      const state = await storeState(page);
      assert.notEqual(state.token, expired);
      assert.equal(state.isAuthenticated, true);
      // The connection, refused at each expiry, authenticates again with a renewed token.
      await waitForStore(
        page,
        (s) =>
          frames.sent.some((f) => f.event === 'authenticate' && f.args[0].token === s.token) &&
          frames.received.filter((f) => f.event === 'onlineUsers').length >= round + 2,
        `the connection accepted again (round ${round + 1})`,
      );
    }
    assert.equal(await page.getByRole('heading', { name: 'Welcome Back' }).count(), 0);
  });
});

describe('service restart', () => {
  test('the client reconnects and re-authenticates by itself, renewing its token', async (env) => {
    const { page, frames } = await signedInUser(env);
    const refreshes = countRequests(page, '/api/auth/refresh');

    await env.service.stop();
    await waitForStore(page, (s) => !s.socketConnected, 'connection loss');
    // Let the token run out while the service is away: the reconnection must renew it.
    const expired = await untilTokenExpired(page);
    const mark = frames.received.length;
    await env.service.start();

    const deadline = Date.now() + UI_TIMEOUT_MS;
    while (!authenticatedAfter(frames, mark) && Date.now() < deadline) {
      await page.waitForTimeout(100);
    }
    assert.ok(authenticatedAfter(frames, mark), 'presence list received after reconnection');
    const state = await storeState(page);
    assert.equal(state.isAuthenticated, true);
    assert.notEqual(state.token, expired);
    assert.equal(refreshes.length, 1);
    const authenticates = frames.sent.filter((f) => f.event === 'authenticate');
    assert.equal(authenticates.at(-1).args[0].token, state.token);
    await waitForMainLayout(page);

    const status = await page.evaluate(() =>
      window.__velmoraTest.api.get('/api/user/profile').then((r) => r.status),
    );
    assert.equal(status, 200);
  });
});
