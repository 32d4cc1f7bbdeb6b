import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startService, TINY_PNG, type RequestOptions, type TestService } from './helpers';

interface Case {
  name: string;
  method: string;
  path: string;
  /** Whether the request carries the signed-in user's token. */
  auth?: boolean;
  options?: (ids: { self: string; other: string }) => RequestOptions;
  status: number;
  error?: string | RegExp;
}

const png = TINY_PNG.toString('base64');
const oversizedImage = Buffer.alloc(5 * 1024 * 1024 + 1, 0);
TINY_PNG.copy(oversizedImage);

const cases: Case[] = [
  // Registration and sign-in.
  { name: 'register without a body', method: 'POST', path: '/api/auth/register', status: 400, error: 'request body must be a JSON object' },
  { name: 'register with a JSON array', method: 'POST', path: '/api/auth/register', options: () => ({ body: [1, 2] }), status: 400, error: 'request body must be a JSON object' },
  { name: 'register with broken JSON', method: 'POST', path: '/api/auth/register', options: () => ({ rawBody: '{"name":' }), status: 400, error: 'request body is not valid JSON' },
  { name: 'register as a form', method: 'POST', path: '/api/auth/register', options: () => ({ rawBody: 'name=a&email=b', contentType: 'application/x-www-form-urlencoded' }), status: 400, error: 'request body must be a JSON object' },
  { name: 'register without a name', method: 'POST', path: '/api/auth/register', options: () => ({ body: { email: 'n1@example.com', password: 'long enough' } }), status: 400, error: 'name is required' },
  { name: 'register with a blank name', method: 'POST', path: '/api/auth/register', options: () => ({ body: { name: '   ', email: 'n2@example.com', password: 'long enough' } }), status: 400, error: 'name is required' },
  { name: 'register with a numeric name', method: 'POST', path: '/api/auth/register', options: () => ({ body: { name: 7, email: 'n3@example.com', password: 'long enough' } }), status: 400, error: 'name must be a string' },
  { name: 'register with an invalid e-mail', method: 'POST', path: '/api/auth/register', options: () => ({ body: { name: 'A', email: 'not-an-address', password: 'long enough' } }), status: 400, error: 'email is not a valid address' },
  { name: 'register with an object e-mail', method: 'POST', path: '/api/auth/register', options: () => ({ body: { name: 'A', email: { $ne: '' }, password: 'long enough' } }), status: 400, error: 'email must be a string' },
  { name: 'register with a short password', method: 'POST', path: '/api/auth/register', options: () => ({ body: { name: 'A', email: 'n4@example.com', password: 'short' } }), status: 400, error: 'password must be at least 8 characters' },
  { name: 'register with a huge name', method: 'POST', path: '/api/auth/register', options: () => ({ body: { name: 'x'.repeat(81), email: 'n5@example.com', password: 'long enough' } }), status: 400, error: 'name must be at most 80 characters' },
  { name: 'login with an oversized body', method: 'POST', path: '/api/auth/login', options: () => ({ body: { email: 'a@example.com', password: 'x'.repeat(100_000) } }), status: 413, error: 'request body is too large' },
  { name: 'login without a password', method: 'POST', path: '/api/auth/login', options: () => ({ body: { email: 'a@example.com' } }), status: 400, error: 'password is required' },
  { name: 'login with an array password', method: 'POST', path: '/api/auth/login', options: () => ({ body: { email: 'a@example.com', password: ['x'] } }), status: 400, error: 'password must be a string' },
  { name: 'refresh without a token', method: 'POST', path: '/api/auth/refresh', options: () => ({ body: {} }), status: 400, error: 'refreshToken is required' },
  { name: 'refresh with a numeric token', method: 'POST', path: '/api/auth/refresh', options: () => ({ body: { refreshToken: 12 } }), status: 400, error: 'refreshToken must be a string' },
  { name: 'refresh with an unknown token', method: 'POST', path: '/api/auth/refresh', options: () => ({ body: { refreshToken: 'made-up' } }), status: 401, error: 'invalid refresh token' },
  { name: 'logout without a token', method: 'POST', path: '/api/auth/logout', options: () => ({ body: { refreshToken: null } }), status: 400, error: 'refreshToken is required' },
  { name: 'Google without a credential', method: 'POST', path: '/api/auth/google', options: () => ({ body: {} }), status: 503 },

  // Profile.
  { name: 'complete-profile without a token', method: 'POST', path: '/api/auth/complete-profile', options: () => ({ body: { name: 'Valid' } }), status: 401, error: 'authentication required' },
  { name: 'complete-profile with a one-letter name', method: 'POST', path: '/api/auth/complete-profile', auth: true, options: () => ({ body: { name: 'A' } }), status: 400, error: 'name must be at least 2 characters' },
  { name: 'complete-profile with a boolean name', method: 'POST', path: '/api/auth/complete-profile', auth: true, options: () => ({ body: { name: true } }), status: 400, error: 'name must be a string' },
  { name: 'status with an unknown value', method: 'PUT', path: '/api/user/status', auth: true, options: () => ({ body: { status: 'busy' } }), status: 400, error: /^status must be one of/ },
  { name: 'status with a numeric value', method: 'PUT', path: '/api/user/status', auth: true, options: () => ({ body: { status: 1 } }), status: 400, error: 'status must be a string' },
  { name: 'status sent on behalf of another user', method: 'PUT', path: '/api/user/status', auth: true, options: ({ other }) => ({ body: { status: 'dnd', from: other } }), status: 403, error: 'sender does not match the signed-in user' },
  { name: 'profile name sent on behalf of another user', method: 'PUT', path: '/api/user/profile', auth: true, options: ({ other }) => ({ body: { name: 'Hijacked', senderId: other } }), status: 403, error: 'sender does not match the signed-in user' },

  // Uploads.
  { name: 'upload without base64', method: 'POST', path: '/api/user/upload-profile-image', auth: true, options: () => ({ body: { type: 'image/png', fileName: 'a.png' } }), status: 400, error: 'base64 is required' },
  { name: 'upload with a numeric base64', method: 'POST', path: '/api/user/upload-profile-image', auth: true, options: () => ({ body: { base64: 5, type: 'image/png', fileName: 'a.png' } }), status: 400, error: 'base64 must be a string' },
  { name: 'upload of HTML', method: 'POST', path: '/api/user/upload-profile-image', auth: true, options: () => ({ body: { base64: Buffer.from('<script>x</script>').toString('base64'), type: 'text/html', fileName: 'a.html' } }), status: 415, error: 'unsupported image type' },
  { name: 'upload of non-base64', method: 'POST', path: '/api/user/upload-profile-image', auth: true, options: () => ({ body: { base64: '@@@not base64@@@', type: 'image/png', fileName: 'a.png' } }), status: 400, error: 'base64 is not valid base64 data' },
  { name: 'upload whose bytes are not its type', method: 'POST', path: '/api/user/upload-profile-image', auth: true, options: () => ({ body: { base64: png, type: 'image/jpeg', fileName: 'a.jpg' } }), status: 400, error: 'image data does not match its type' },
  { name: 'upload over 5 MB', method: 'POST', path: '/api/user/upload-profile-image', auth: true, options: () => ({ body: { base64: oversizedImage.toString('base64'), type: 'image/png', fileName: 'big.png' } }), status: 413, error: 'image is larger than 5 MB' },
  { name: 'upload far over the body limit', method: 'POST', path: '/api/user/upload-profile-image', auth: true, options: () => ({ body: { base64: 'A'.repeat(9 * 1024 * 1024), type: 'image/png' } }), status: 413, error: 'request body is too large' },
  { name: 'upload on behalf of another user', method: 'POST', path: '/api/user/upload-profile-image', auth: true, options: ({ other }) => ({ body: { base64: png, type: 'image/png', fileName: 'a.png', from: other } }), status: 403, error: 'sender does not match the signed-in user' },

  // Media and bridge.
  { name: 'media without a file name', method: 'GET', path: '/api/stories/media', auth: true, status: 400, error: 'fileName is required' },
  { name: 'media with a repeated file name', method: 'GET', path: '/api/stories/media?fileName=uploads/a.png&fileName=uploads/b.png', auth: true, status: 400, error: 'fileName must be a string' },
  { name: 'media path traversal', method: 'GET', path: `/api/stories/media?fileName=${encodeURIComponent('uploads/../velmora.sqlite')}`, auth: true, status: 400, error: 'invalid file name' },
  { name: 'bridge poll without an id', method: 'GET', path: '/api/auth/desktop-bridge/poll', status: 400, error: 'invalid bridge id' },
  { name: 'unknown API path', method: 'GET', path: '/api/nothing-here', auth: true, status: 404, error: 'not found' },
];

describe('bad input', () => {
  let service: TestService;
  let token: string;
  const ids = { self: '', other: '' };

  before(async () => {
    service = await startService();
    const self = await service.register('Self');
    const other = await service.register('Other');
    token = self.token;
    ids.self = self.user._id;
    ids.other = other.user._id;
  });
  after(() => service.close());

  for (const c of cases) {
    test(`${c.name}: ${c.status} with an error text, nothing changed`, async () => {
      const before = service.snapshot();
      const options = c.options?.(ids) ?? {};
      const answer = await service.request(c.method, c.path, { ...options, token: c.auth ? token : undefined });
      assert.equal(answer.status, c.status);
      assert.equal(answer.body.success, false);
      assert.equal(typeof answer.body.error, 'string');
      if (c.error instanceof RegExp) assert.match(answer.body.error, c.error);
      else if (c.error !== undefined) assert.equal(answer.body.error, c.error);
      assert.equal(service.snapshot(), before);
    });
  }

  test('the service keeps answering after all of the above', async () => {
    const profile = await service.request('GET', '/api/user/profile', { token });
    assert.equal(profile.status, 200);
    assert.equal(profile.body.user.status, 'online');
    assert.equal(profile.body.user.isProfileComplete, false);
  });
});
