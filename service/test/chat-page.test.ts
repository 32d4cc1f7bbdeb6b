import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startService, type TestService } from './helpers';

/** A miniature of the web build: the start page with its base and nonce marks, one asset. */
function fakeBuild(): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-web-build-'));
  fs.mkdirSync(path.join(dir, 'assets'));
  fs.writeFileSync(
    path.join(dir, 'index.html'),
    '<!doctype html><html><head><base href="/" /><style nonce="__OSTRA_STYLE_NONCE__">b{}</style>' +
      '<script type="module" src="./assets/main.js"></script></head><body></body></html>',
  );
  fs.writeFileSync(path.join(dir, 'assets', 'main.js'), 'console.log(1);');
  fs.writeFileSync(path.join(dir, '.secret.js'), 'hidden');
  return dir;
}

describe('the web interface under /chat', () => {
  let service: TestService;
  let bare: TestService;
  before(async () => {
    service = await startService({ VELMORA_WEB_DIR: fakeBuild() });
    bare = await startService({ VELMORA_WEB_DIR: path.join(os.tmpdir(), 'velmora-no-such-build') });
  });
  after(async () => {
    await service.close();
    await bare.close();
  });

  test('an invitation link serves the start page based at /chat/ with a fresh style nonce', async () => {
    const first = await service.request('GET', '/chat?invite=AbC23xyz_-');
    assert.equal(first.status, 200);
    assert.match(first.headers.get('content-type') ?? '', /text\/html/);
    assert.match(first.body, /<base href="\/chat\/" \/>/);
    const nonce = /nonce="([^"]+)"/.exec(first.body)?.[1];
    assert.ok(nonce && nonce !== '__OSTRA_STYLE_NONCE__');
    const policy = first.headers.get('content-security-policy') ?? '';
    assert.ok(policy.includes(`'nonce-${nonce}'`), policy);
    assert.match(policy, /script-src 'self'(;|$)/);
    const second = await service.request('GET', '/chat');
    assert.notEqual(/nonce="([^"]+)"/.exec(second.body)?.[1], nonce);

    const asset = await service.request('GET', '/chat/assets/main.js');
    assert.equal(asset.status, 200);
    assert.match(asset.headers.get('content-type') ?? '', /javascript/);
    assert.equal(asset.body, 'console.log(1);');
  });

  const refused: [string, string][] = [
    ['a code with a quote', "/chat?invite=abc'%3Cscript%3E"],
    ['a code with a slash', '/chat?invite=abc%2F..%2Fx'],
    ['an empty code', '/chat?invite='],
    ['an overlong code', `/chat?invite=${'a'.repeat(65)}`],
    ['two codes', '/chat?invite=abc&invite=def'],
  ];
  for (const [what, url] of refused) {
    test(`${what} is refused with a page that says so`, async () => {
      const answer = await service.request('GET', url);
      assert.equal(answer.status, 400);
      assert.match(answer.body, /Geçersiz davet linki/);
      assert.doesNotMatch(answer.body, /<script/);
    });
  }

  test('only files of the build are served below /chat/', async () => {
    for (const url of ['/chat/../package.json', '/chat/%2e%2e/package.json', '/chat/.secret.js', '/chat/index.html', '/chat/assets/none.js']) {
      const answer = await service.request('GET', url);
      assert.equal(answer.status, 404, url);
    }
  });

  test('without a build the page says how to make one', async () => {
    const answer = await bare.request('GET', '/chat?invite=abc');
    assert.equal(answer.status, 503);
    assert.match(answer.body, /Web arayüzü bulunamadı/);
  });
});
