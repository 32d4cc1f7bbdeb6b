// Notifications through the real process to a notification server on a private session bus:
// "app:show-notification" and the page's own Notification object, what the server receives,
// the page's failure replies, and a bus without a server.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startNotificationServer, startSessionBus } from '../lib/bus.js';
import { Host, newConfigHome } from '../lib/host.js';
import { waitFor } from '../lib/util.js';

const startServer = startNotificationServer;

let bus;
let server;
let host;
before(async () => {
  bus = await startSessionBus();
  server = await startServer(bus.address);
  host = await Host.start({
    configHome: newConfigHome('notify'),
    env: { DBUS_SESSION_BUS_ADDRESS: bus.address },
  });
});
after(async () => {
  await host?.stop();
  await server?.stop();
  await bus?.stop();
});

const notify = (...args) => host.invoke('app:show-notification', ...args);

// Sends a notification and waits until the server has it; returns what it received.
async function shownAfter(payload) {
  const before = server.shown().length;
  assert.deepEqual(await notify(payload), { ok: true, value: { ok: true } });
  await waitFor(() => server.shown().length > before, { what: 'the notification at the server' });
  return server.shown().slice(before);
}

// What a markup-reading server displays for an escaped body.
const unescape = (text) =>
  text
    .replaceAll('&lt;', '<')
    .replaceAll('&gt;', '>')
    .replaceAll('&quot;', '"')
    .replaceAll('&#39;', "'")
    .replaceAll('&amp;', '&');

describe('with a notification server that reads markup', () => {
  test('the title is the summary and the body is escaped so it shows as sent', async () => {
    const body = 'Ayşe: <b>merhaba</b> & 🙂';
    const shown = await shownAfter({ title: 'Yeni mesaj', body });
    assert.equal(shown.length, 1);
    assert.equal(shown[0].app_name, 'Velmora');
    assert.equal(shown[0].summary, 'Yeni mesaj');
    assert.equal(shown[0].body, 'Ayşe: &lt;b&gt;merhaba&lt;/b&gt; &amp; 🙂');
    assert.equal(unescape(shown[0].body), body);
  });

  test('an empty body is shown', async () => {
    const shown = await shownAfter({ title: 'Boş', body: '' });
    assert.deepEqual(
      shown.map(({ summary, body }) => ({ summary, body })),
      [{ summary: 'Boş', body: '' }],
    );
  });

  const refused = [
    ['a text argument', ['merhaba'], 'invalid-payload'],
    ['no argument', [], 'invalid-payload'],
    ['no title', [{ body: 'b' }], 'invalid-title'],
    ['a number title', [{ title: 7, body: 'b' }], 'invalid-title'],
    ['no body', [{ title: 't' }], 'invalid-body'],
    ['a null body', [{ title: 't', body: null }], 'invalid-body'],
  ];
  for (const [name, args, reason] of refused) {
    test(`${name} is refused with ${reason} and nothing is shown`, async () => {
      assert.deepEqual(await notify(...args), { ok: true, value: { ok: false, reason } });
      // The server sees calls in order: the next notification is the first it gets.
      const shown = await shownAfter({ title: `after ${name}`, body: 'b' });
      assert.deepEqual(shown.map((s) => s.summary), [`after ${name}`]);
    });
  }
});

describe("the page's Notification object", () => {
  test('is granted, and a notification reaches the server over the same path', async () => {
    await waitFor(() => host.session.evaluate(`Notification.permission === 'granted'`), {
      what: 'the permission',
    });
    assert.equal(await host.session.evaluate('Notification.requestPermission()'), 'granted');
    const before = server.shown().length;
    const events = await host.session.evaluate(`new Promise((resolve) => {
      const seen = [];
      const n = new Notification('Yeni mesaj <b>', { body: 'Ayşe: <i>selam</i> & 🙂', tag: 't', silent: true });
      n.onshow = () => seen.push('onshow');
      n.addEventListener('show', () => resolve([...seen, 'show', n.title, n.body]));
      n.addEventListener('error', () => resolve(['error']));
    })`);
    assert.deepEqual(events, ['onshow', 'show', 'Yeni mesaj <b>', 'Ayşe: <i>selam</i> & 🙂']);
    await waitFor(() => server.shown().length > before, { what: 'the notification at the server' });
    const [shown] = server.shown().slice(before);
    assert.equal(shown.summary, 'Yeni mesaj <b>');
    assert.equal(unescape(shown.body), 'Ayşe: <i>selam</i> & 🙂');
    assert.ok(!shown.body.includes('<i>'), 'the body reaches a markup server escaped');
  });
});

describe('without a notification server', () => {
  test('the reply is the bus error, the page stays responsive, and a new server is used', async () => {
    assert.deepEqual(await server.stop(), { code: 0, signal: null });
    const reply = await notify({ title: 't', body: 'b' });
    assert.equal(reply.ok, true, reply.error);
    assert.equal(reply.value.ok, false);
    assert.equal(typeof reply.value.reason, 'string');
    assert.match(reply.value.reason, /org\.freedesktop\.Notifications/);
    assert.doesNotMatch(reply.value.reason, /GDBus\.Error/);
    assert.deepEqual(await host.invoke('app:platform'), { ok: true, value: 'linux' });
    // The page's own notification reports it with its error event.
    const event = await host.session.evaluate(`new Promise((resolve) => {
      const n = new Notification('t', { body: 'b' });
      n.addEventListener('show', () => resolve('show'));
      n.addEventListener('error', () => resolve('error'));
    })`);
    assert.equal(event, 'error');

    server = await startServer(bus.address);
    const shown = await shownAfter({ title: 'tekrar', body: 'b' });
    assert.deepEqual(shown.map((s) => s.summary), ['tekrar']);
  });

  test('with the bus gone the reply is an error text too', async () => {
    await server.stop();
    await bus.stop();
    const reply = await notify({ title: 't', body: 'b' });
    assert.equal(reply.ok, true, reply.error);
    assert.equal(reply.value.ok, false);
    assert.equal(typeof reply.value.reason, 'string');
    assert.notEqual(reply.value.reason.trim(), '');
    assert.deepEqual(await host.invoke('app:platform'), { ok: true, value: 'linux' });
  });
});
