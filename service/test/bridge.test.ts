import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { after, before, describe, test } from 'node:test';
import { startService, type TestService } from './helpers';

describe('desktop-bridge sign-in', () => {
  let service: TestService;
  before(async () => {
    service = await startService();
  });
  after(() => service.close());

  const completeForm = (fields: Record<string, string>) =>
    service.request('POST', '/auth/desktop-bridge', {
      rawBody: new URLSearchParams(fields).toString(),
      contentType: 'application/x-www-form-urlencoded',
    });
  const poll = (bridgeId: string) =>
    service.request('GET', `/api/auth/desktop-bridge/poll?bridgeId=${encodeURIComponent(bridgeId)}`);

  test('browser page, form post, then one poll hands out the session exactly once', async () => {
    const account = await service.register();
    const bridgeId = randomUUID();

    const page = await service.request(
      'GET',
      `/auth/desktop-bridge?desktopBridge=1&bridgeId=${bridgeId}&openerOrigin=${encodeURIComponent('velmora://app')}`,
    );
    assert.equal(page.status, 200);
    assert.match(page.headers.get('content-type') ?? '', /text\/html/);
    assert.match(page.body, /<form method="post" action="\/auth\/desktop-bridge">/);
    assert.ok(page.body.includes(`value="${bridgeId}"`));

    assert.deepEqual((await poll(bridgeId)).body, { ok: false });

    const wrong = await completeForm({ bridgeId, email: account.user.email, password: 'not it at all' });
    assert.equal(wrong.status, 401);
    assert.match(wrong.body, /invalid email or password/);
    assert.deepEqual((await poll(bridgeId)).body, { ok: false });

    const done = await completeForm({ bridgeId, email: account.user.email, password: account.password });
    assert.equal(done.status, 200);
    assert.match(done.body, /Signed in/);

    const first = await poll(bridgeId);
    assert.equal(first.body.ok, true);
    assert.equal(first.body.user._id, account.user._id);
    assert.equal(typeof first.body.refreshToken, 'string');
    const profile = await service.request('GET', '/api/user/profile', { token: first.body.token });
    assert.equal(profile.body.user._id, account.user._id);

    assert.deepEqual((await poll(bridgeId)).body, { ok: false });

    // The id is spent: it cannot be completed again, by this or another account.
    const intruder = await service.register();
    const reuse = await completeForm({ bridgeId, email: intruder.user.email, password: intruder.password });
    assert.equal(reuse.status, 409);
    assert.deepEqual((await poll(bridgeId)).body, { ok: false });
  });

  test('a window opened by the app gets the session by message addressed to the app origin only', async () => {
    const account = await service.register();
    const opened = await completeForm({
      bridgeId: randomUUID(),
      email: account.user.email,
      password: account.password,
      openerOrigin: 'http://localhost:5173',
    });
    assert.equal(opened.status, 200);
    assert.match(opened.body, /"type":"velmora-desktop-auth"/);
    assert.match(opened.body, /postMessage\(message, "http:\/\/localhost:5173"\)/);
    const token = /"token":"([^"]+)"/.exec(opened.body)![1];
    const profile = await service.request('GET', '/api/user/profile', { token });
    assert.equal(profile.body.user._id, account.user._id);

    const foreign = await completeForm({
      bridgeId: randomUUID(),
      email: account.user.email,
      password: account.password,
      openerOrigin: 'https://attacker.example',
    });
    assert.equal(foreign.status, 200);
    assert.ok(!foreign.body.includes('velmora-desktop-auth'));
    assert.ok(!foreign.body.includes('"token"'));
  });

  test('the QR page shows the same sign-in form; malformed bridge ids are refused everywhere', async () => {
    const bridgeId = randomUUID();
    const qr = await service.request('GET', `/auth?desktopBridge=1&bridgeId=${bridgeId}`);
    assert.equal(qr.status, 200);
    assert.ok(qr.body.includes(`value="${bridgeId}"`));

    for (const bad of ['', 'abc', '../../etc', `${bridgeId}x`, '"><script>alert(1)</script>']) {
      const page = await service.request('GET', `/auth/desktop-bridge?bridgeId=${encodeURIComponent(bad)}`);
      assert.equal(page.status, 400, bad);
      assert.ok(!page.body.includes('<script>alert'), bad);
      const polled = await poll(bad);
      assert.equal(polled.status, 400, bad);
      assert.equal(polled.body.error, 'invalid bridge id');
    }
  });

  test('page fields are escaped', async () => {
    const page = await service.request(
      'GET',
      `/auth/desktop-bridge?bridgeId=${randomUUID()}&openerOrigin=${encodeURIComponent('"><script>alert(1)</script>')}`,
    );
    assert.equal(page.status, 200);
    assert.ok(!page.body.includes('<script>alert(1)</script>'));
  });
});
