import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startService, TINY_PNG, type RequestOptions, type TestService } from './helpers';
import { ErrorText, FieldError } from '../src/http/errors';

interface Ids {
  self: string;
  other: string;
  /** The signed-in user's stored profile image ("uploads/profiles/...") and its bare name. */
  image: string;
  imageName: string;
}

interface Case {
  name: string;
  method: string;
  path: string | ((ids: Ids) => string);
  /** Whether the request carries the signed-in user's token. */
  auth?: boolean;
  options?: (ids: Ids) => RequestOptions;
  status: number;
  error?: string | RegExp;
}

const png = TINY_PNG.toString('base64');
const oversizedImage = Buffer.alloc(5 * 1024 * 1024 + 1, 0);
TINY_PNG.copy(oversizedImage);

/** Every route that reads a JSON body: method, path, the language of its errors, whether it needs a token. */
const jsonRoutes: [string, string, 'tr' | 'en', boolean][] = [
  ['POST', '/api/auth/register', 'en', false],
  ['POST', '/api/auth/login', 'en', false],
  ['POST', '/api/auth/refresh', 'en', false],
  ['POST', '/api/auth/logout', 'en', false],
  ['POST', '/api/auth/complete-profile', 'tr', true],
  ['PUT', '/api/user/profile', 'tr', true],
  ['PUT', '/api/user/status', 'tr', true],
  ['POST', '/api/user/upload-profile-image', 'tr', true],
  ['PATCH', '/api/user/privacy', 'tr', true],
  ['POST', '/api/user/devices', 'tr', true],
  ['POST', '/api/friends/add', 'tr', true],
  ['POST', '/api/friends/block', 'tr', true],
  ['POST', '/api/directmessages/send', 'tr', true],
  ['POST', '/api/directmessages/mark-read', 'tr', true],
  ['POST', '/api/directmessages/reaction', 'tr', true],
  ['POST', '/api/directmessages/pin', 'tr', true],
  ['PATCH', '/api/messages/aaaaaaaaaaaaaaaaaaaaaaaa', 'tr', true],
];

const cases: Case[] = [
  // Registration and sign-in.
  { name: 'register without a body', method: 'POST', path: '/api/auth/register', status: 400, error: ErrorText.bodyNotObject.en },
  { name: 'register with a JSON array', method: 'POST', path: '/api/auth/register', options: () => ({ body: [1, 2] }), status: 400, error: ErrorText.bodyNotObject.en },
  { name: 'register with broken JSON', method: 'POST', path: '/api/auth/register', options: () => ({ rawBody: '{"name":' }), status: 400, error: ErrorText.invalidJson.en },
  { name: 'register as a form', method: 'POST', path: '/api/auth/register', options: () => ({ rawBody: 'name=a&email=b', contentType: 'application/x-www-form-urlencoded' }), status: 400, error: ErrorText.bodyNotObject.en },
  { name: 'register without a name', method: 'POST', path: '/api/auth/register', options: () => ({ body: { email: 'n1@example.com', password: 'long enough' } }), status: 400, error: FieldError.required('name').en },
  { name: 'register with a blank name', method: 'POST', path: '/api/auth/register', options: () => ({ body: { name: '   ', email: 'n2@example.com', password: 'long enough' } }), status: 400, error: FieldError.required('name').en },
  { name: 'register with a numeric name', method: 'POST', path: '/api/auth/register', options: () => ({ body: { name: 7, email: 'n3@example.com', password: 'long enough' } }), status: 400, error: FieldError.type('name', 'string').en },
  { name: 'register with an invalid e-mail', method: 'POST', path: '/api/auth/register', options: () => ({ body: { name: 'A', email: 'not-an-address', password: 'long enough' } }), status: 400, error: FieldError.invalidEmail().en },
  { name: 'register with an object e-mail', method: 'POST', path: '/api/auth/register', options: () => ({ body: { name: 'A', email: { $ne: '' }, password: 'long enough' } }), status: 400, error: FieldError.type('email', 'string').en },
  { name: 'register with a short password', method: 'POST', path: '/api/auth/register', options: () => ({ body: { name: 'A', email: 'n4@example.com', password: 'short' } }), status: 400, error: FieldError.tooShort('password', 8).en },
  { name: 'register with a huge name', method: 'POST', path: '/api/auth/register', options: () => ({ body: { name: 'x'.repeat(81), email: 'n5@example.com', password: 'long enough' } }), status: 400, error: FieldError.tooLong('name', 80).en },
  { name: 'register with a right-to-left override in the name', method: 'POST', path: '/api/auth/register', options: () => ({ body: { name: 'Ada\u202Egnp.exe', email: 'n6@example.com', password: 'long enough' } }), status: 400, error: FieldError.unsafeCharacters('name').en },
  { name: 'login with an oversized body', method: 'POST', path: '/api/auth/login', options: () => ({ body: { email: 'a@example.com', password: 'x'.repeat(100_000) } }), status: 413, error: ErrorText.bodyTooLarge.en },
  { name: 'login without a password', method: 'POST', path: '/api/auth/login', options: () => ({ body: { email: 'a@example.com' } }), status: 400, error: FieldError.required('password').en },
  { name: 'login with an array password', method: 'POST', path: '/api/auth/login', options: () => ({ body: { email: 'a@example.com', password: ['x'] } }), status: 400, error: FieldError.type('password', 'string').en },
  { name: 'refresh without a token', method: 'POST', path: '/api/auth/refresh', options: () => ({ body: {} }), status: 400, error: FieldError.required('refreshToken').en },
  { name: 'refresh with a numeric token', method: 'POST', path: '/api/auth/refresh', options: () => ({ body: { refreshToken: 12 } }), status: 400, error: FieldError.type('refreshToken', 'string').en },
  { name: 'refresh with an unknown token', method: 'POST', path: '/api/auth/refresh', options: () => ({ body: { refreshToken: 'made-up' } }), status: 401, error: ErrorText.invalidRefreshToken.en },
  { name: 'logout without a token', method: 'POST', path: '/api/auth/logout', options: () => ({ body: { refreshToken: null } }), status: 400, error: FieldError.required('refreshToken').en },
  { name: 'Google without a credential', method: 'POST', path: '/api/auth/google', options: () => ({ body: {} }), status: 503 },

  // Profile.
  { name: 'complete-profile without a token', method: 'POST', path: '/api/auth/complete-profile', options: () => ({ body: { name: 'Valid' } }), status: 401, error: ErrorText.authRequired.tr },
  { name: 'complete-profile with a one-letter name', method: 'POST', path: '/api/auth/complete-profile', auth: true, options: () => ({ body: { name: 'A' } }), status: 400, error: FieldError.tooShort('name', 2).tr },
  { name: 'complete-profile with a boolean name', method: 'POST', path: '/api/auth/complete-profile', auth: true, options: () => ({ body: { name: true } }), status: 400, error: FieldError.type('name', 'string').tr },
  { name: 'complete-profile with a line break in the name', method: 'POST', path: '/api/auth/complete-profile', auth: true, options: () => ({ body: { name: 'Ada\nAdmin' } }), status: 400, error: FieldError.unsafeCharacters('name').tr },
  { name: 'profile name with a direction isolate', method: 'PUT', path: '/api/user/profile', auth: true, options: () => ({ body: { name: '\u2066Ada\u2069' } }), status: 400, error: FieldError.unsafeCharacters('name').tr },
  { name: 'profile name with a C1 control', method: 'PUT', path: '/api/user/profile', auth: true, options: () => ({ body: { name: 'Ada\u009B' } }), status: 400, error: FieldError.unsafeCharacters('name').tr },
  { name: 'status with an unknown value', method: 'PUT', path: '/api/user/status', auth: true, options: () => ({ body: { status: 'busy' } }), status: 400, error: /^status şunlardan biri olmalı/ },
  { name: 'status with a numeric value', method: 'PUT', path: '/api/user/status', auth: true, options: () => ({ body: { status: 1 } }), status: 400, error: FieldError.type('status', 'string').tr },
  { name: 'status sent on behalf of another user', method: 'PUT', path: '/api/user/status', auth: true, options: ({ other }) => ({ body: { status: 'dnd', from: other } }), status: 403, error: ErrorText.forgedSender.tr },
  { name: 'profile name sent on behalf of another user', method: 'PUT', path: '/api/user/profile', auth: true, options: ({ other }) => ({ body: { name: 'Hijacked', senderId: other } }), status: 403, error: ErrorText.forgedSender.tr },

  // Uploads.
  { name: 'upload without base64', method: 'POST', path: '/api/user/upload-profile-image', auth: true, options: () => ({ body: { type: 'image/png', fileName: 'a.png' } }), status: 400, error: FieldError.required('base64').tr },
  { name: 'upload with a numeric base64', method: 'POST', path: '/api/user/upload-profile-image', auth: true, options: () => ({ body: { base64: 5, type: 'image/png', fileName: 'a.png' } }), status: 400, error: FieldError.type('base64', 'string').tr },
  { name: 'upload of HTML', method: 'POST', path: '/api/user/upload-profile-image', auth: true, options: () => ({ body: { base64: Buffer.from('<script>x</script>').toString('base64'), type: 'text/html', fileName: 'a.html' } }), status: 415, error: ErrorText.unsupportedImageType.tr },
  { name: 'upload of non-base64', method: 'POST', path: '/api/user/upload-profile-image', auth: true, options: () => ({ body: { base64: '@@@not base64@@@', type: 'image/png', fileName: 'a.png' } }), status: 400, error: ErrorText.invalidBase64.tr },
  { name: 'upload whose bytes are not its type', method: 'POST', path: '/api/user/upload-profile-image', auth: true, options: () => ({ body: { base64: png, type: 'image/jpeg', fileName: 'a.jpg' } }), status: 400, error: ErrorText.imageMismatch.tr },
  { name: 'upload over 5 MB', method: 'POST', path: '/api/user/upload-profile-image', auth: true, options: () => ({ body: { base64: oversizedImage.toString('base64'), type: 'image/png', fileName: 'big.png' } }), status: 413, error: ErrorText.imageTooLarge.tr },
  { name: 'upload far over the body limit', method: 'POST', path: '/api/user/upload-profile-image', auth: true, options: () => ({ body: { base64: 'A'.repeat(9 * 1024 * 1024), type: 'image/png' } }), status: 413, error: ErrorText.bodyTooLarge.tr },
  { name: 'upload on behalf of another user', method: 'POST', path: '/api/user/upload-profile-image', auth: true, options: ({ other }) => ({ body: { base64: png, type: 'image/png', fileName: 'a.png', from: other } }), status: 403, error: ErrorText.forgedSender.tr },

  // Media and bridge.
  { name: 'media without a file name', method: 'GET', path: '/api/stories/media', auth: true, status: 400, error: FieldError.required('fileName').tr },
  { name: 'media with a repeated file name', method: 'GET', path: '/api/stories/media?fileName=uploads/a.png&fileName=uploads/b.png', auth: true, status: 400, error: FieldError.type('fileName', 'string').tr },
  { name: 'media path traversal', method: 'GET', path: `/api/stories/media?fileName=${encodeURIComponent('uploads/../velmora.sqlite')}`, auth: true, status: 400, error: ErrorText.invalidFileName.tr },
  { name: 'bridge poll without an id', method: 'GET', path: '/api/auth/desktop-bridge/poll', status: 400, error: ErrorText.invalidBridgeId.en },
  { name: 'unknown API path', method: 'GET', path: '/api/nothing-here', auth: true, status: 404, error: ErrorText.notFound.tr },

  // Malformed percent-encoding in a path parameter.
  { name: 'profile of %ZZ', method: 'GET', path: '/api/users/%ZZ', auth: true, status: 400, error: ErrorText.invalidPath.tr },
  { name: 'edit of %ZZ', method: 'PATCH', path: '/api/messages/%ZZ', auth: true, options: () => ({ body: { content: 'x' } }), status: 400, error: ErrorText.invalidPath.tr },
  { name: 'history with a cut-off UTF-8 escape', method: 'GET', path: '/api/directmessages/conversation/%E0%A4%A', auth: true, status: 400, error: ErrorText.invalidPath.tr },

  // Ranges a stored file cannot satisfy: a JSON 416, never the file's type or caching.
  { name: 'media range past the end', method: 'GET', path: (i) => `/api/stories/media?fileName=${encodeURIComponent(i.image)}`, auth: true, options: () => ({ headers: { Range: 'bytes=5000-6000' } }), status: 416, error: ErrorText.rangeNotSatisfiable.tr },
  { name: 'profile image range past the end', method: 'GET', path: (i) => `/api/user/profile-image?fileName=${i.imageName}`, auth: true, options: () => ({ headers: { Range: 'bytes=100000-' } }), status: 416, error: ErrorText.rangeNotSatisfiable.tr },

  // Image types that name members every object inherits.
  ...['__proto__', 'constructor', 'toString', 'hasOwnProperty'].map((type): Case => ({
    name: `upload with the type "${type}"`, method: 'POST', path: '/api/user/upload-profile-image', auth: true, options: () => ({ body: { base64: png, type, fileName: 'a.png' } }), status: 415, error: ErrorText.unsupportedImageType.tr,
  })),

  // Compressed bodies that do not decompress, on every route that reads JSON.
  ...jsonRoutes.flatMap(([method, path, language, auth]) =>
    ['gzip', 'deflate'].map((encoding): Case => ({
      name: `${method} ${path} with a broken ${encoding} body`, method, path, auth, status: 400, error: ErrorText.unreadableBody[language],
      options: () => ({ rawBody: 'not compressed', headers: { 'Content-Encoding': encoding } }),
    })),
  ),
];

describe('bad input', () => {
  let service: TestService;
  let token: string;
  const ids: Ids = { self: '', other: '', image: '', imageName: '' };

  before(async () => {
    service = await startService();
    const self = await service.register('Self');
    const other = await service.register('Other');
    token = self.token;
    ids.self = self.user._id;
    ids.other = other.user._id;
    const upload = await service.request('POST', '/api/user/upload-profile-image', {
      token,
      body: { base64: png, type: 'image/png', fileName: 'a.png' },
    });
    ids.image = upload.body.profileImage;
    ids.imageName = ids.image.split('/').pop()!;
  });
  after(() => service.close());

  for (const c of cases) {
    test(`${c.name}: ${c.status} with an error text, nothing changed`, async () => {
      const before = service.snapshot();
      const options = c.options?.(ids) ?? {};
      const path = typeof c.path === 'string' ? c.path : c.path(ids);
      const answer = await service.request(c.method, path, { ...options, token: c.auth ? token : undefined });
      assert.equal(answer.status, c.status);
      assert.match(answer.headers.get('content-type') ?? '', /^application\/json/);
      assert.equal(answer.headers.get('cache-control'), 'no-store');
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
