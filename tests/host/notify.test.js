// "app:show-notification" through the real process to a notification server on a private
// session bus: what the server receives, the page's failure replies, and a bus without a
// server.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, describe, test } from 'node:test';

import { Host, hostBinary, newConfigHome, waitFor } from './lib/host.js';

const serverBinary = path.resolve(
  process.env.VELMORA_TEST_NOTIFY_SERVER ??
    path.join(path.dirname(hostBinary), 'tests/services/velmora_test_notify_server'),
);

// Starts `program` and resolves with it once `ready(line)` accepts a line of its stdout.
function startWithLines(program, args, env, ready) {
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const lines = [];
  const stderr = [];
  child.stderr.on('data', (d) => stderr.push(d.toString()));
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const started = new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      lines.push(line);
      if (lines.length === 1) {
        if (ready(line)) resolve();
        else reject(new Error(`${program} said ${line}`));
      }
    });
    child.once('error', reject);
    exited.then(({ code, signal }) =>
      reject(new Error(`${program} ended (${code ?? signal}) before it was ready: ${stderr.join('')}`)),
    );
  });
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    return exited;
  };
  return started.then(() => ({ child, lines, exited, stop }));
}

// A session bus of our own: no service files, so nothing is started on demand.
function startBus() {
  const dir = newConfigHome('notify-bus');
  const config = path.join(dir, 'bus.conf');
  fs.writeFileSync(
    config,
    `<busconfig><type>session</type><listen>unix:dir=${dir}</listen><auth>EXTERNAL</auth>` +
      `<policy context="default"><allow send_destination="*"/><allow receive_sender="*"/>` +
      `<allow own="*"/></policy></busconfig>`,
  );
  return startWithLines(
    'dbus-daemon',
    [`--config-file=${config}`, '--nofork', '--print-address=1'],
    process.env,
    (line) => line.startsWith('unix:'),
  ).then((bus) => ({ ...bus, address: bus.lines[0] }));
}

// The recording server: a {"ready":true} line, then one JSON line per notification.
async function startServer(address) {
  const server = await startWithLines(
    serverBinary,
    [],
    { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    (line) => JSON.parse(line).ready === true,
  );
  return { ...server, shown: () => server.lines.slice(1).map((l) => JSON.parse(l)) };
}

let bus;
let server;
let host;
before(async () => {
  assert.ok(
    fs.existsSync(serverBinary),
    `no notification server at ${serverBinary}: build velmora_test_notify_server`,
  );
  bus = await startBus();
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
