// Registration through the real sign-in screen of the real host, against the stand-in
// service on the port its web build talks to: the session lands in the main layout, the
// stored record keeps only the protected form of the token, and a restart stays signed in.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { after, before, test } from 'node:test';

import { Host, newConfigHome } from '../lib/host.js';
import { clickButton, fill, pageText, waitForSelector, waitForText } from '../lib/pageUi.js';
import { startServiceForHost } from '../lib/service.js';
import { waitFor } from '../lib/util.js';

const MAIN_LAYOUT = '[data-testid="main-layout"]';
const STORE_KEY = 'velmora-desktop-store';

let service;
before(async () => {
  service = await startServiceForHost({ label: 'host-signin' });
});
after(async () => {
  await service?.dispose();
});

const readRecord = (host) => host.session.evaluate(`localStorage.getItem(${JSON.stringify(STORE_KEY)})`);

function jwtPayload(token) {
  const parts = token.split('.');
  assert.equal(parts.length, 3, `not a JWT: ${token.slice(0, 20)}…`);
  return JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
}

// Runs `body`, adding what the page and the service showed to a failure.
async function explained(host, body) {
  try {
    return await body();
  } catch (e) {
    const text = await pageText(host.session).catch(() => '(page unreadable)');
    e.message += `\n--- page text:\n${text}\n--- host log:\n${host.log.join('')}\n--- service log:\n${service.logText()}`;
    throw e;
  }
}

test('a newcomer registers in the host, keeps only a protected token and stays signed in until it is unreadable', async () => {
  const tag = randomBytes(4).toString('hex');
  const account = { name: `Host ${tag}`, email: `host-${tag}@example.com`, password: `pw-${tag}-secret` };
  const displayName = `Görünen ${tag}`;
  const configHome = newConfigHome('signin');

  const first = await Host.start({ configHome });
  let record;
  try {
    await explained(first, async () => {
      await waitForText(first.session, 'Welcome Back');
      await clickButton(first.session, 'Sign up');
      await fill(first.session, 'input[placeholder="Your name"]', account.name, 'name');
      await fill(first.session, 'input[type="email"]', account.email, 'email');
      await fill(first.session, 'input[type="password"]', account.password, 'password');
      await clickButton(first.session, 'Sign Up');

      await waitForText(first.session, 'Profili tamamla');
      await fill(first.session, 'input[placeholder="Görünen adınız"]', displayName, 'display name');
      await clickButton(first.session, 'Devam et');
      await waitForSelector(first.session, MAIN_LAYOUT);

      // The protected form is written once the host has sealed the token.
      record = JSON.parse(
        await waitFor(async () => {
          const text = await readRecord(first);
          return text && JSON.parse(text).state?.token ? text : null;
        }, { what: 'a stored token' }),
      );
    });

    assert.equal(record.version, 2);
    assert.equal(record.state.isAuthenticated, true);
    assert.equal(record.state.user.email, account.email);
    assert.equal(record.state.user.name, displayName);
    const stored = record.state.token;
    assert.equal(typeof stored, 'string');
    assert.ok(!stored.startsWith('eyJ') && stored.split('.').length !== 3, `a plain token is stored: ${stored}`);

    // The account exists on the service with the completed profile.
    const login = await service.request('POST', '/api/auth/login', { email: account.email, password: account.password });
    assert.equal(login.status, 200, JSON.stringify(login.body));
    const userId = login.body.user._id;
    assert.equal(login.body.user.name, displayName);
    assert.equal(record.state.user._id, userId);
    assert.notEqual(stored, login.body.token);

    // Unsealed by the host it is an access token of this user that the service accepts.
    const opened = await first.invoke('safe-storage:decrypt', stored);
    assert.equal(opened.ok, true, opened.error);
    const token = opened.value;
    assert.equal(jwtPayload(token).sub, userId);
    assert.equal((await service.request('GET', '/api/friends', undefined, token)).status, 200);
    assert.equal((await service.request('GET', '/api/friends', undefined, stored)).status, 401);

    // Nothing in the page's storage holds the token in clear.
    const everything = await first.session.evaluate(
      `Object.keys(localStorage).map((k) => k + '=' + localStorage.getItem(k)).join('\\n')`,
    );
    assert.ok(!everything.includes(token), 'the access token is in local storage in clear');
  } finally {
    assert.deepEqual(await first.stop(), { code: 0, signal: null });
  }

  const second = await Host.start({ configHome });
  try {
    await explained(second, async () => {
      await waitForSelector(second.session, MAIN_LAYOUT);
      assert.ok(!(await pageText(second.session)).includes('Welcome Back'));
      const again = JSON.parse(await readRecord(second));
      assert.equal(again.state.isAuthenticated, true);
      assert.equal(again.state.user._id, record.state.user._id);

      // A record whose protected token cannot be opened must lead back to the sign-in screen.
      again.state.token = 'bm90IGEgc2VhbGVkIHRva2Vu';
      // Later writes of this page would put the good token back, so they are dropped.
      await second.session.evaluate(`(() => {
        const key = ${JSON.stringify(STORE_KEY)};
        localStorage.setItem(key, ${JSON.stringify(JSON.stringify(again))});
        const setItem = Storage.prototype.setItem;
        Storage.prototype.setItem = function (k, v) {
          if (k !== key) setItem.call(this, k, v);
        };
      })()`);
    });
  } finally {
    assert.deepEqual(await second.stop(), { code: 0, signal: null });
  }

  const third = await Host.start({ configHome });
  try {
    await explained(third, async () => {
      await waitForText(third.session, 'Welcome Back');
      assert.equal(await third.session.evaluate(`document.querySelector(${JSON.stringify(MAIN_LAYOUT)})`), null);
    });
  } finally {
    assert.deepEqual(await third.stop(), { code: 0, signal: null });
  }
});
