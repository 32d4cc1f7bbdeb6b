/** Sign-in and registration in the built interface against the real service. */
import assert from 'node:assert/strict';
import { describe } from 'node:test';
import jsQR from 'jsqr';
import { PNG } from 'pngjs';
import { newAccount, UI_TIMEOUT_MS, useE2E } from './lib/harness.js';
import {
  completeProfileViaUi,
  openApp,
  signInViaUi,
  signUpViaUi,
  storeState,
  waitForLoginScreen,
  waitForMainLayout,
  waitForStore,
  watchRealtime,
} from './lib/ui.js';

const { test } = useE2E();

/** Fills and sends the service's own sign-in page (browser tab or phone). */
async function signInOnServicePage(page, account) {
  await page.getByLabel('Email').fill(account.email);
  await page.getByLabel('Password').fill(account.password);
  await page.getByRole('button', { name: 'Sign In' }).click();
}

function decodeQr(dataUrl) {
  const png = PNG.sync.read(Buffer.from(dataUrl.replace(/^data:image\/png;base64,/, ''), 'base64'));
  const code = jsQR(new Uint8ClampedArray(png.data), png.width, png.height);
  assert.ok(code, 'the QR image decodes');
  return code.data;
}

describe('registration and e-mail sign-in', () => {
  test(
    'a new user registers, completes the profile with a picture, signs out and in again',
    async (env) => {
        const account = newAccount('reg');
        const { page } = await env.newUser();
        const frames = watchRealtime(page);
        await openApp(env, page);
        await waitForLoginScreen(page);
        await signUpViaUi(page, account);
        await completeProfileViaUi(page, { name: `  ${account.name}  ` });
        await waitForMainLayout(page);

        const state = await waitForStore(
          page,
          (s) => s.socketConnected && s.onlineUsers.includes(s.user._id),
          'an authenticated realtime connection',
        );
        assert.equal(state.user.name, account.name);
        assert.equal(state.user.isProfileComplete, true);
        assert.match(state.user.profileImage, /^uploads\/profiles\/.+\.png$/);
        const auth = frames.sent.find((f) => f.event === 'authenticate');
        assert.deepEqual(auth?.args[0], { token: state.token, userId: state.user._id });

        // The picture is served back to its owner.
        const picture = await env.request('GET', '/api/user/profile', undefined, state.token);
        assert.equal(picture.user.profileImage, state.user.profileImage);

        await page.getByRole('button', { name: 'Çıkış yap' }).first().click();
        await waitForLoginScreen(page);
        const signedOut = await storeState(page);
        assert.equal(signedOut.isAuthenticated, false);
        assert.equal(signedOut.socketConnected, false);

        await signInViaUi(page, account);
        await waitForMainLayout(page);
        const again = await storeState(page);
        assert.equal(again.user.email, account.email);
        assert.equal(again.user.profileImage, state.user.profileImage);
      });

  test('refused sign-ins show the service text and keep the form filled', async (env) => {
      const existing = await env.registerViaApi();
      const { page } = await env.newUser();
      await openApp(env, page);
      await signInViaUi(page, { ...existing, password: 'wrong-password' });
      await page.getByRole('alert').filter({ hasText: 'invalid email or password' }).waitFor();
      assert.equal(await page.getByLabel('Email').inputValue(), existing.email);

      await page.getByRole('button', { name: 'Sign up', exact: true }).click();
      assert.equal(await page.getByRole('alert').count(), 0, 'switching mode clears the error');
      await page.getByPlaceholder('Your name').fill('Someone');
      await page.getByLabel('Password').fill('long-enough-password');
      await page.getByRole('button', { name: 'Sign Up', exact: true }).click();
      await page.getByRole('alert').filter({ hasText: 'email is already registered' }).waitFor();
      assert.equal((await storeState(page)).isAuthenticated, false);
    });
});

describe('session across reloads', () => {
  test('inside the host a reload keeps the session and reconnects', async (env) => {
      const account = await env.registerViaApi();
      const { page } = await env.newUser({ host: true });
      await openApp(env, page);
      await signInViaUi(page, account);
      await waitForMainLayout(page);
      const record = await page.evaluate(() => localStorage.getItem('velmora-desktop-store'));
      assert.ok(!record.includes(account.token), 'no plain token in local storage');

      const frames = watchRealtime(page);
      await page.reload();
      await waitForMainLayout(page);
      assert.equal(await page.getByRole('heading', { name: 'Welcome Back' }).count(), 0);
      const state = await waitForStore(
        page,
        (s) => s.socketConnected && s.onlineUsers.includes(s.user._id),
        'reconnected after reload',
      );
      assert.equal(state.user.email, account.email);
      assert.ok(frames.sent.some((f) => f.event === 'authenticate' && f.args[0].token));
    });
});

describe('sign-in through the service pages', () => {
  test('browser sign-in completed in a second tab', async (env) => {
      const account = await env.registerViaApi();
      const { context, page } = await env.newUser();
      await openApp(env, page);
      const tabOpened = context.waitForEvent('page', { timeout: UI_TIMEOUT_MS });
      await page.getByRole('button', { name: 'Sign in in browser' }).click();
      const tab = await tabOpened;
      await page.getByRole('button', { name: 'Waiting for browser sign-in...' }).waitFor();

      await tab.waitForLoadState();
      const opened = new URL(tab.url());
      assert.equal(opened.origin + opened.pathname, `${env.serviceOrigin}/auth/desktop-bridge`);
      assert.equal(opened.searchParams.get('openerOrigin'), env.webOrigin);
      await signInOnServicePage(tab, account);

      await waitForMainLayout(page);
      const state = await storeState(page);
      assert.equal(state.user.email, account.email);
      assert.ok(state.refreshToken, 'the polled session carries a refresh token');
    });

  test('a sign-in page opened from the app signs in through the window message', async (env) => {
      const account = await env.registerViaApi();
      const { context, page } = await env.newUser();
      await openApp(env, page);
      await waitForLoginScreen(page);
      // A bridge id nobody polls: only the posted message can sign the app in.
      const tabOpened = context.waitForEvent('page', { timeout: UI_TIMEOUT_MS });
      await page.evaluate(
        ({ service }) => {
          const url =
            `${service}/auth/desktop-bridge?desktopBridge=1&bridgeId=${crypto.randomUUID()}` +
            `&openerOrigin=${encodeURIComponent(location.origin)}`;
          window.open(url, '_blank');
        },
        { service: env.serviceOrigin },
      );
      const tab = await tabOpened;
      await tab.waitForLoadState();
      await signInOnServicePage(tab, account);
      await waitForMainLayout(page);
      assert.equal((await storeState(page)).user.email, account.email);
    });

  test('QR sign-in completed on a second, signed-in device', async (env) => {
      const account = await env.registerViaApi();
      const { page } = await env.newUser();
      await openApp(env, page);
      await page.getByRole('button', { name: 'Sign in with QR' }).click();
      const image = page.getByAltText('Desktop login QR');
      await image.waitFor();
      await page.getByText('Waiting for mobile scan').waitFor();

      const qrUrl = new URL(decodeQr(await image.getAttribute('src')));
      const bridgeId = qrUrl.searchParams.get('bridgeId');
      assert.equal(`${qrUrl.origin}${qrUrl.pathname}`, `${env.serviceOrigin}/auth`);
      assert.equal(qrUrl.searchParams.get('desktopBridge'), '1');
      await page.getByText(bridgeId, { exact: true }).waitFor();

      // The phone: the same user, already signed in there, scans and confirms.
      const phone = await env.newUser();
      await openApp(env, phone.page);
      await signInViaUi(phone.page, account);
      await waitForMainLayout(phone.page);
      await phone.page.goto(qrUrl.href);
      await signInOnServicePage(phone.page, account);

      await waitForMainLayout(page);
      const state = await storeState(page);
      assert.equal(state.user.email, account.email);
    });

  test('starting a QR sign-in abandons a waiting browser sign-in', async (env) => {
      const account = await env.registerViaApi();
      const { context, page } = await env.newUser();
      await openApp(env, page);
      const tabOpened = context.waitForEvent('page', { timeout: UI_TIMEOUT_MS });
      await page.getByRole('button', { name: 'Sign in in browser' }).click();
      const tab = await tabOpened;
      await page.getByRole('button', { name: 'Sign in with QR' }).click();
      await page.getByAltText('Desktop login QR').waitFor();
      assert.equal(
        await page.getByRole('button', { name: 'Sign in in browser' }).isEnabled(),
        true,
      );

      // Completing the abandoned browser attempt no longer signs the app in. The tab was
      // opened without an opener, so only the poll could have carried the session.
      await tab.waitForLoadState();
      const abandoned = new URL(tab.url()).searchParams.get('bridgeId');
      assert.ok(abandoned);
      const polled = [];
      page.on('request', (r) => {
        if (r.url().includes('/desktop-bridge/poll')) polled.push(new URL(r.url()));
      });
      await signInOnServicePage(tab, account);
      await tab.getByRole('heading', { name: 'Signed in' }).waitFor();
      const pollAfter = () =>
        page.waitForRequest((r) => r.url().includes('/desktop-bridge/poll'), {
          timeout: UI_TIMEOUT_MS,
        });
      await pollAfter();
      await pollAfter();
      assert.ok(polled.length >= 2);
      assert.ok(polled.every((url) => url.searchParams.get('bridgeId') !== abandoned));
      assert.equal((await storeState(page)).isAuthenticated, false);
    });
});
