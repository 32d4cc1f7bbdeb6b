// Serving the web interface from the asset table, and what the page may and may not do.
// Depends only on the host: the pages themselves can be any web build.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Host, ORIGIN, newConfigHome, waitFor } from './lib/host.js';

let host;
before(async () => {
  host = await Host.start({ configHome: newConfigHome('pages') });
});
after(async () => {
  await host?.stop();
});

// The document as served (not as the page's scripts changed it since), with its
// per-request nonces blanked out.
async function documentAt(path) {
  await host.navigate(`${ORIGIN}${path}`);
  const { frameTree } = await host.session.send('Page.getResourceTree');
  const { content } = await host.session.send('Page.getResourceContent', {
    frameId: frameTree.frame.id,
    url: frameTree.frame.url,
  });
  return content.replace(/'nonce-[^']*'/g, "'nonce'").replace(/nonce="[^"]*"/g, 'nonce=""');
}

describe('asset serving', () => {
  const same = [
    ['/', '/index.html'],
    ['/home', '/home.html'],
    ['/messages', '/messages.html'],
    ['/messages/abc', '/index.html'],
    ['/404', '/404.html'],
  ];
  for (const [path, file] of same) {
    test(`${path} serves ${file}`, async () => {
      assert.equal(await documentAt(path), await documentAt(file));
    });
  }

  test('a path without a file gets the start page, not the 404 page', async (t) => {
    const notFound = await documentAt('/404.html');
    const start = await documentAt('/index.html');
    // Builds whose pages are all the same shell cannot tell the two apart.
    if (notFound === start) return t.skip('the 404 page and the start page are identical');
    assert.equal(await documentAt('/messages/abc'), start);
    assert.notEqual(await documentAt('/messages/abc'), notFound);
  });

  test('a page carries its policy first in <head> and is read as UTF-8', async () => {
    await host.navigate(`${ORIGIN}/home`);
    const page = await host.session.evaluate(`({
      origin: location.origin,
      secure: window.isSecureContext,
      charset: document.characterSet,
      first: document.head.firstElementChild.outerHTML,
      storage: typeof localStorage.setItem === 'function' && typeof indexedDB.open === 'function',
      subtle: typeof crypto.subtle.generateKey === 'function',
    })`);
    assert.equal(page.origin, ORIGIN);
    assert.equal(page.secure, true);
    assert.equal(page.charset, 'UTF-8');
    assert.match(page.first, /^<meta http-equiv="Content-Security-Policy" content="default-src 'self'; script-src 'self'/);
    assert.equal(page.storage, true);
    assert.equal(page.subtle, true);
  });
});

describe('page restrictions', () => {
  before(async () => {
    await host.navigate(`${ORIGIN}/index.html`);
  });

  // Adds a script element and resolves with the policy violation it causes (or "loaded").
  const scriptOutcome = (setup) =>
    host.session.evaluate(`new Promise((resolve) => {
      document.addEventListener('securitypolicyviolation', (e) =>
        resolve({ blocked: e.blockedURI, directive: e.effectiveDirective }), { once: true });
      const s = document.createElement('script');
      s.onload = () => resolve('loaded');
      ${setup}
      document.head.appendChild(s);
    })`);

  test('a script from an origin outside the policy is refused', async () => {
    const outcome = await scriptOutcome(`s.src = 'https://example.invalid/x.js';`);
    assert.deepEqual(outcome, { blocked: 'https://example.invalid/x.js', directive: 'script-src-elem' });
  });

  test('an inline script without hash or nonce is refused', async () => {
    const outcome = await scriptOutcome(`s.textContent = 'window.__injected = 1';`);
    assert.deepEqual(outcome, { blocked: 'inline', directive: 'script-src-elem' });
    assert.equal(await host.session.evaluate('window.__injected'), undefined);
  });

  const refusedNavigations = [
    ['another origin', 'https://example.invalid/phish'],
    ['a local file', 'file:///etc/hostname'],
  ];
  for (const [what, url] of refusedNavigations) {
    test(`the window never navigates to ${what}`, async () => {
      await host.session.evaluate('window.__stillHere = true');
      const before = host.log.length;
      await host.session.send('Page.navigate', { url });
      await waitFor(() => host.log.slice(before).join('').includes(`navigation refused: ${url}`), {
        what: 'the refusal',
      });
      assert.equal(await host.session.evaluate('window.__stillHere && location.origin'), ORIGIN);
    });
  }

  test('a link for a new window goes to the external-link service, not the window', async () => {
    const failed = host.session.waitForEvent('Runtime.consoleAPICalled', (p) =>
      p.args.some((a) => String(a.value).includes('open_url failed')),
    );
    const prevented = await host.session.evaluate(`(() => {
      const a = document.createElement('a');
      a.href = 'https://example.invalid/elsewhere';
      a.target = '_blank';
      a.innerHTML = '<span>link</span>';
      document.body.appendChild(a);
      const click = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 });
      a.firstChild.dispatchEvent(click);
      return click.defaultPrevented;
    })()`);
    assert.equal(prevented, true);
    const message = await failed;
    assert.deepEqual(message.args.map((a) => a.value), ['open_url failed:', 'url is not allowed']);
  });

  test('frames get no bridge, only the top page does', async () => {
    const seen = await host.session.evaluate(`new Promise((resolve) => {
      const f = document.createElement('iframe');
      f.srcdoc = '<p>frame</p>';
      f.onload = () => resolve({
        transport: typeof (f.contentWindow.qt && f.contentWindow.qt.webChannelTransport),
        internals: typeof f.contentWindow.__OSTRA_INTERNALS__,
      });
      document.body.appendChild(f);
    })`);
    assert.deepEqual(seen, { transport: 'undefined', internals: 'undefined' });
  });

  test('web notifications are off; the host channel is the way to notify', async () => {
    assert.equal(await host.session.evaluate('Notification.permission'), 'denied');
    assert.equal(await host.session.evaluate('Notification.requestPermission()'), 'denied');
  });

  test('the microphone and camera are granted to our own origin', async () => {
    const tracks = await host.session.evaluate(`navigator.mediaDevices
      .getUserMedia({ audio: true, video: true })
      .then((s) => s.getTracks().map((t) => t.kind).sort(), (e) => e.name)`);
    assert.deepEqual(tracks, ['audio', 'video']);
  });
});
