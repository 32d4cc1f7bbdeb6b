import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startService, waitUntil, type TestService } from './helpers';
import { ErrorText } from '../src/http/errors';

describe('accounts and sessions', () => {
  let service: TestService;
  before(async () => {
    service = await startService();
  });
  after(() => service.close());

  test('by default an access token lasts a week, so a restarted desktop client keeps its session for days', async () => {
    const { token } = await service.register();
    const claims = JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString()) as { iat: number; exp: number };
    assert.equal(claims.exp - claims.iat, 7 * 24 * 3600);
  });

  test('register signs in with an incomplete profile, and login finds the same user', async () => {
    const registered = await service.register('Ada', 'a long password');
    assert.equal(registered.success, true);
    assert.equal(typeof registered.token, 'string');
    assert.equal(typeof registered.refreshToken, 'string');
    assert.equal(registered.user.name, 'Ada');
    assert.equal(registered.user.isProfileComplete, false);

    // E-mail addresses are matched regardless of case and surrounding blanks.
    const login = await service.request('POST', '/api/auth/login', {
      body: { email: `  ${registered.user.email.toUpperCase()} `, password: 'a long password' },
    });
    assert.equal(login.status, 200);
    assert.equal(login.body.user._id, registered.user._id);

    const profile = await service.request('GET', '/api/user/profile', { token: login.body.token });
    assert.equal(profile.status, 200);
    assert.deepEqual(profile.body.user, registered.user);
  });

  test('passwords and refresh tokens are stored only as hashes', async () => {
    const { user, refreshToken, password } = await service.register();
    const row = service.db.prepare('SELECT password_hash FROM users WHERE id = ?').get(user._id) as {
      password_hash: string;
    };
    assert.match(row.password_hash, /^scrypt\$/);
    assert.ok(!row.password_hash.includes(password));
    assert.ok(!service.snapshot().includes(refreshToken));
  });

  test('a second registration with the same e-mail is refused', async () => {
    const { user } = await service.register();
    const again = await service.request('POST', '/api/auth/register', {
      body: { name: 'Other', email: user.email, password: 'another password' },
    });
    assert.equal(again.status, 409);
    assert.equal(again.body.error, ErrorText.emailTaken.en);
  });

  test('wrong password and unknown e-mail get the same refusal', async () => {
    const { user } = await service.register();
    for (const email of [user.email, 'nobody@example.com']) {
      const answer = await service.request('POST', '/api/auth/login', { body: { email, password: 'wrong password' } });
      assert.equal(answer.status, 401);
      assert.equal(answer.body.error, ErrorText.invalidCredentials.en);
    }
  });

  test('two refreshes with the same token at the same moment both succeed and the session goes on', async () => {
    const first = await service.register();
    const [a, b] = await Promise.all(
      [0, 1].map(() => service.request('POST', '/api/auth/refresh', { body: { refreshToken: first.refreshToken } })),
    );
    assert.deepEqual([a.status, b.status], [200, 200]);
    for (const renewed of [a, b]) {
      const profile = await service.request('GET', '/api/user/profile', { token: renewed.body.token });
      assert.equal(profile.status, 200);
      const next = await service.request('POST', '/api/auth/refresh', { body: { refreshToken: renewed.body.refreshToken } });
      assert.equal(next.status, 200);
    }
  });

  test('logout ends the refresh chain, and other sessions of the user keep working', async () => {
    const first = await service.register();
    const second = await service.request('POST', '/api/auth/login', {
      body: { email: first.user.email, password: first.password },
    });
    const out = await service.request('POST', '/api/auth/logout', {
      body: { refreshToken: first.refreshToken },
      token: first.token,
    });
    assert.equal(out.status, 200);
    assert.equal(out.body.success, true);
    const refused = await service.request('POST', '/api/auth/refresh', { body: { refreshToken: first.refreshToken } });
    assert.equal(refused.status, 401);
    // The signed-out session's access token stops working at once, not when it expires.
    const stale = await service.request('GET', '/api/user/profile', { token: first.token });
    assert.equal(stale.status, 401);
    assert.equal((await service.request('GET', '/api/user/profile', { token: second.body.token })).status, 200);
    const other = await service.request('POST', '/api/auth/refresh', {
      body: { refreshToken: second.body.refreshToken },
    });
    assert.equal(other.status, 200);
  });

  test('calls without a valid bearer token are refused with 401', async () => {
    const { token } = await service.register();
    const tampered = token.slice(0, -2) + (token.endsWith('AA') ? 'BB' : 'AA');
    const headerSets: Record<string, string>[] = [{}, { Authorization: 'Bearer' }, { Authorization: `Bearer ${tampered}` }, { Authorization: token }];
    for (const headers of headerSets) {
      for (const path of ['/api/user/profile', '/api/friends', '/api/groups', '/api/turn', '/api/stories/media?fileName=uploads/x.png']) {
        const answer = await service.request('GET', path, { headers });
        assert.equal(answer.status, 401, `${path} ${JSON.stringify(headers)}`);
        assert.equal(typeof answer.body.error, 'string');
      }
    }
  });

  test('Google sign-in answers a clear error when no Google client is configured', async () => {
    const answer = await service.request('POST', '/api/auth/google', { body: { idToken: 'x.y.z' } });
    assert.equal(answer.status, 503);
    assert.equal(answer.body.error, ErrorText.googleNotConfigured.en);
  });
});

describe('Google sign-in with a client configured', () => {
  let service: TestService;
  before(async () => {
    service = await startService({ VELMORA_GOOGLE_CLIENT_ID: 'test-client.apps.example' });
  });
  after(() => service.close());

  test('a credential that is not a signed token is refused without creating a user', async () => {
    const before = service.snapshot();
    for (const idToken of ['not-a-token', 'a.b.c']) {
      const answer = await service.request('POST', '/api/auth/google', { body: { idToken } });
      assert.equal(answer.status, 401);
      assert.equal(answer.body.error, ErrorText.invalidGoogleCredential.en);
    }
    assert.equal(service.snapshot(), before);
  });
});

describe('refresh tokens without a reuse grace', () => {
  let service: TestService;
  before(async () => {
    service = await startService({ VELMORA_REFRESH_REUSE_GRACE: '0' });
  });
  after(() => service.close());

  test('refresh rotates: the new pair works, the spent token is refused and revokes its successor', async () => {
    const first = await service.register();
    const renewed = await service.request('POST', '/api/auth/refresh', { body: { refreshToken: first.refreshToken } });
    assert.equal(renewed.status, 200);
    assert.notEqual(renewed.body.refreshToken, first.refreshToken);
    const profile = await service.request('GET', '/api/user/profile', { token: renewed.body.token });
    assert.equal(profile.body.user._id, first.user._id);

    // With no grace at all (as after the grace has passed) a second use is a replay.
    const replay = await service.request('POST', '/api/auth/refresh', { body: { refreshToken: first.refreshToken } });
    assert.equal(replay.status, 401);
    assert.equal(replay.body.error, ErrorText.invalidRefreshToken.en);
    // A replayed token means a stale copy is out there: the whole chain ends.
    const successor = await service.request('POST', '/api/auth/refresh', {
      body: { refreshToken: renewed.body.refreshToken },
    });
    assert.equal(successor.status, 401);
    assert.equal((await service.request('GET', '/api/user/profile', { token: renewed.body.token })).status, 401);
  });
});

describe('sign-in rate limits', () => {
  let service: TestService;
  before(async () => {
    // The first wait is long enough that a test never outlives it.
    service = await startService({
      VELMORA_SIGNIN_MAX_FAILURES: '5',
      VELMORA_SIGNIN_MAX_ADDRESS_FAILURES: '8',
      VELMORA_SIGNIN_DELAY: '600',
    });
  });
  after(() => service.close());

  const login = (email: string, password: string, localAddress = '127.0.0.1') =>
    service.request('POST', '/api/auth/login', { body: { email, password }, localAddress });

  test('five wrong passwords slow that address down; the owner still signs in from another one', async () => {
    const victim = await service.register();
    for (let i = 0; i < 5; i += 1) assert.equal((await login(victim.user.email, `guess ${i}`, '127.0.0.2')).status, 401);

    // The guessing address waits, even with the right password, and is told for how long.
    const slowed = await login(victim.user.email, victim.password, '127.0.0.2');
    assert.equal(slowed.status, 429);
    assert.equal(slowed.body.error, ErrorText.tooManyAttempts.en);
    assert.equal(slowed.headers.get('retry-after'), '600');

    const owner = await login(victim.user.email, victim.password, '127.0.0.3');
    assert.equal(owner.status, 200);
    assert.equal(owner.body.user._id, victim.user._id);
  });

  test('password spraying across accounts from one address is slowed down after its budget', async () => {
    const accounts = await Promise.all([0, 1, 2].map(() => service.register()));
    const statuses: number[] = [];
    for (let i = 0; i < 9; i += 1) statuses.push((await login(accounts[i % 3].user.email, 'Winter2026!', '127.0.0.4')).status);
    assert.deepEqual(statuses, [401, 401, 401, 401, 401, 401, 401, 401, 429]);
    // Other addresses are not affected.
    assert.equal((await login(accounts[0].user.email, accounts[0].password, '127.0.0.5')).status, 200);
  });
});

describe('sign-in ceiling per address', () => {
  let service: TestService;
  before(async () => {
    service = await startService({ VELMORA_SIGNIN_MAX_ATTEMPTS: '4' });
  });
  after(() => service.close());

  test('sign-in and registration together stop at the ceiling, with Retry-After', async () => {
    await service.register();
    await service.register();
    const statuses: number[] = [];
    for (const path of ['/api/auth/login', '/api/auth/login', '/api/auth/register']) {
      const answer = await service.request('POST', path, {
        body: { name: 'N', email: 'ceiling@example.com', password: 'whatever pw' },
      });
      statuses.push(answer.status);
      if (answer.status === 429) assert.match(answer.headers.get('retry-after') ?? '', /^[1-9]\d*$/);
    }
    assert.deepEqual(statuses, [401, 401, 429]);
    // Another address is not affected.
    const other = await service.request('POST', '/api/auth/login', {
      body: { email: 'ceiling@example.com', password: 'whatever pw' },
      localAddress: '127.0.0.6',
    });
    assert.equal(other.status, 401);
  });
});

describe('access token lifetime', () => {
  let service: TestService;
  before(async () => {
    service = await startService({ VELMORA_ACCESS_TOKEN_TTL: '1' });
  });
  after(() => service.close());

  test('an expired access token is refused and the refresh token renews it', async () => {
    const { token, refreshToken } = await service.register();
    await waitUntil(
      async () => (await service.request('GET', '/api/user/profile', { token })).status === 401,
      'the access token to expire',
    );
    const expired = await service.request('GET', '/api/user/profile', { token });
    assert.equal(expired.body.error, ErrorText.invalidToken.tr);
    const renewed = await service.request('POST', '/api/auth/refresh', { body: { refreshToken } });
    assert.equal(renewed.status, 200);
    // With a 1 s lifetime the new token may lapse before it can be used; it must at least be a fresh one.
    const exp = (jwt: string) => JSON.parse(Buffer.from(jwt.split('.')[1], 'base64url').toString()).exp as number;
    assert.ok(exp(renewed.body.token) > exp(token));
  });
});
