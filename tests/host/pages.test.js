// Serving the web interface from the asset table, and what the page may and may not do.
// Depends only on the host: the pages themselves can be any web build.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Host, ORIGIN, newConfigHome } from '../lib/host.js';
import { waitFor } from '../lib/util.js';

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

  test('a page carries its policy as a response header, not in the document, and is read as UTF-8', async () => {
    await host.navigate(`${ORIGIN}/home`);
    const page = await host.session.evaluate(`(async () => ({
      origin: location.origin,
      secure: window.isSecureContext,
      charset: document.characterSet,
      meta: document.querySelectorAll('meta[http-equiv="Content-Security-Policy"]').length,
      header: (await fetch(location.href)).headers.get('content-security-policy'),
      storage: typeof localStorage.setItem === 'function' && typeof indexedDB.open === 'function',
      subtle: typeof crypto.subtle.generateKey === 'function',
    }))()`);
    assert.equal(page.origin, ORIGIN);
    assert.equal(page.secure, true);
    assert.equal(page.charset, 'UTF-8');
    assert.equal(page.meta, 0);
    assert.match(page.header, /^default-src 'self'; script-src 'self'/);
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

  // Another origin goes to the user's browser through the opener; a file goes nowhere.
  const refusedNavigations = [
    ['another origin', 'https://example.invalid/phish?a=1&b=$(id)', true],
    ['a local file', 'file:///etc/hostname', false],
  ];
  for (const [what, url, opened] of refusedNavigations) {
    test(`the window never navigates to ${what}`, async () => {
      await host.session.evaluate('window.__stillHere = true');
      const before = host.log.length;
      await host.session.send('Page.navigate', { url });
      await waitFor(() => host.log.slice(before).join('').includes(`navigation refused: ${url}`), {
        what: 'the refusal',
      });
      assert.equal(await host.session.evaluate('window.__stillHere && location.origin'), ORIGIN);
      if (opened) await waitFor(() => host.opened().some((args) => args[0] === url), { what: 'the opener' });
      else assert.ok(!host.opened().some((args) => args.join(' ').includes(url)));
    });
  }

  // Clicks the page's own way: a link made on the page, a click event it may cancel.
  const clickLink = (href, { target = '', ctrlKey = false, shiftKey = false, altKey = false } = {}) =>
    host.session.evaluate(`(() => {
      const a = document.createElement('a');
      a.href = ${JSON.stringify(href)};
      a.target = ${JSON.stringify(target)};
      a.innerHTML = '<span>link</span>';
      document.body.appendChild(a);
      const click = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0,
        ctrlKey: ${ctrlKey}, shiftKey: ${shiftKey}, altKey: ${altKey} });
      a.firstChild.dispatchEvent(click);
      a.remove();
      return click.defaultPrevented;
    })()`);

  test('links for a new window reach the system opener as one argument, any site, mail or phone', async () => {
    const links = [
      ['https://example.com/haber?id=1&x=$(id);`id` \'q\'', { target: '_blank' }],
      ['mailto:ayse@example.com?subject=Merhaba', { ctrlKey: true }],
      ['tel:+905551234567', { shiftKey: true }],
    ];
    const before = host.opened().length;
    for (const [href, how] of links) assert.equal(await clickLink(href, how), true, href);
    // Each opener runs on its own: they may record in any order.
    const expected = links.map(([href]) => [new URL(href).href]).sort();
    await waitFor(() => host.opened().length >= before + expected.length, { what: 'three opener calls' });
    assert.deepEqual(host.opened().slice(before).sort(), expected);
  });

  test('other clicks are left to the page', async () => {
    const before = host.opened().length;
    assert.equal(await clickLink('https://example.com/', { target: '_blank', altKey: true }), false);
    assert.equal(await clickLink('javascript:void(0)', { target: '_blank' }), false);
    // A bridge call made after the clicks comes back after anything they started.
    assert.deepEqual(await host.invoke('app:version'), { ok: true, value: '0.1.8' });
    assert.equal(host.opened().length, before);
  });

  test('the opener service refuses what is not a web, mail or phone address', async () => {
    for (const url of ['file:///etc/passwd', 'javascript:alert(1)', 'https://a b/', 'https://x\\@y/']) {
      assert.deepEqual(await host.command('plugin:opener|open_url', { url }), { ok: false, error: 'url is not allowed' });
    }
  });

  test('a frame the policy gives an opaque origin gets no bridge', async () => {
    const seen = await host.session.evaluate(`new Promise((resolve) => {
      const f = document.createElement('iframe');
      f.srcdoc = '<p>frame</p>';
      f.onload = () => {
        const internals = f.contentWindow.__OSTRA_INTERNALS__;
        const origin = f.contentWindow.location.origin;
        if (!internals) return resolve({ origin, version: 'no bridge' });
        internals.invoke('ipc_invoke', { channel: 'app:version', args: [] })
          .then((version) => resolve({ origin, version }), (e) => resolve({ origin, version: String(e) }));
      };
      document.body.appendChild(f);
    })`);
    assert.deepEqual(seen, { origin: 'null', version: 'no bridge' });
  });

  test('audio and video flow between two peer connections in the window', async () => {
    // Two connections in the page, the fake camera and microphone on one side: the bytes
    // each side counts prove the media path (capture, encoding, transport, decoding) works.
    const stats = await host.session.evaluate(`(async () => {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: true });
      const a = new RTCPeerConnection();
      const b = new RTCPeerConnection();
      a.onicecandidate = (e) => e.candidate && b.addIceCandidate(e.candidate);
      b.onicecandidate = (e) => e.candidate && a.addIceCandidate(e.candidate);
      for (const track of stream.getTracks()) a.addTrack(track, stream);
      await a.setLocalDescription(await a.createOffer());
      await b.setRemoteDescription(a.localDescription);
      await b.setLocalDescription(await b.createAnswer());
      await a.setRemoteDescription(b.localDescription);
      const bytes = async (pc, type) => {
        const out = {};
        (await pc.getStats()).forEach((r) => {
          if (r.type === type && (r.kind === 'audio' || r.kind === 'video')) {
            out[r.kind] = (out[r.kind] ?? 0) + (type === 'outbound-rtp' ? r.bytesSent : r.bytesReceived);
          }
        });
        return out;
      };
      const deadline = Date.now() + 30000;
      for (;;) {
        const sent = await bytes(a, 'outbound-rtp');
        const received = await bytes(b, 'inbound-rtp');
        if (Date.now() > deadline) throw new Error('no media within 30 s: ' + JSON.stringify({ sent, received }));
        if (sent.audio > 0 && sent.video > 0 && received.audio > 0 && received.video > 0) {
          stream.getTracks().forEach((t) => t.stop());
          a.close();
          b.close();
          return { sent, received };
        }
        await new Promise((r) => setTimeout(r, 200));
      }
    })()`);
    for (const kind of ['audio', 'video']) {
      assert.ok(stats.sent[kind] > 0 && stats.received[kind] > 0, JSON.stringify(stats));
    }
  });

  test('the microphone and camera are granted to our own origin', async () => {
    const tracks = await host.session.evaluate(`navigator.mediaDevices
      .getUserMedia({ audio: true, video: true })
      .then((s) => s.getTracks().map((t) => t.kind).sort(), (e) => e.name)`);
    assert.deepEqual(tracks, ['audio', 'video']);
  });

  test('what the app does not use is denied to our origin, so the browser never asks', async () => {
    const states = await host.session.evaluate(`Promise.all(['geolocation', 'midi', 'clipboard-read']
      .map((name) => navigator.permissions.query({ name }).then((p) => name + ':' + p.state, (e) => name + ':' + e.name)))`);
    assert.deepEqual(states, ['geolocation:denied', 'midi:denied', 'clipboard-read:denied']);
  });
});
