// The bridge as the page sees it: the channel catalogue, the shell's argument checks,
// concurrency of replies, and the services that need the real process.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Host, newConfigHome } from '../lib/host.js';
import { waitFor } from '../lib/util.js';

let host;
before(async () => {
  host = await Host.start({ configHome: newConfigHome('bridge') });
});
after(async () => {
  await host?.stop();
});

describe('channel catalogue', () => {
  const cases = [
    ['app:version', [], '0.1.8'],
    ['app:platform', [], 'linux'],
    ['screen:get-sources', [], []],
    ['screen:get-sources', ['ignored', 1], []],
    ['robot:set-allowed', [true], null],
    ['robot:move-mouse', [{ x: 0.5, y: 0.5 }], null],
    ['robot:click', [{ x: 0.5, y: 0.5, button: 'left', action: 'down' }], null],
    ['robot:scroll', [], null],
    ['robot:key-tap', ['not an object', 42], null],
    ['annot:show', [], null],
    ['annot:hide', [], null],
    ['annot:clear', [], null],
    ['annot:stroke', [{ x0: 0, y0: 0, x1: 1, y1: 1, color: 'red', w: 2 }], null],
  ];
  for (const [channel, args, expected] of cases) {
    test(`${channel} ${JSON.stringify(args)} answers ${JSON.stringify(expected)}`, async () => {
      assert.deepEqual(await host.invoke(channel, ...args), { ok: true, value: expected });
    });
  }

  for (const name of ['App:version', 'app:version ', 'app:VERSION', 'nope', '']) {
    test(`unknown channel ${JSON.stringify(name)} is rejected by name`, async () => {
      assert.deepEqual(await host.invoke(name), {
        ok: false,
        error: `unsupported IPC channel: ${name}`,
      });
    });
  }
});

describe('host commands', () => {
  const cases = [
    ['ipc_invoke', { channel: 'app:version' }, 'invalid args `args` for command `ipc_invoke`'],
    ['ipc_invoke', { channel: 'app:version', args: 'x' }, 'invalid args `args` for command `ipc_invoke`: expected an array'],
    ['ipc_invoke', { channel: 7, args: [] }, 'invalid args `channel` for command `ipc_invoke`: expected a string'],
    ['ipc_invoke', undefined, 'invalid args `channel` for command `ipc_invoke`'],
    ['ipc_send', { channel: 'x' }, 'invalid args `value` for command `ipc_send`'],
    ['ipc_send', { value: 1 }, 'invalid args `channel` for command `ipc_send`'],
    ['plugin:opener|open_url', {}, 'invalid args `url` for command `plugin:opener|open_url`'],
    ['plugin:opener|open_url', { url: 'file:///etc/passwd' }, 'url is not allowed'],
    ['plugin:opener|reveal_item_in_dir', { path: 7 }, 'invalid args `path` for command `plugin:opener|reveal_item_in_dir`: expected a string'],
    ['plugin:opener|reveal_item_in_dir', { path: 'relative/x' }, 'path must be absolute'],
    ['plugin:notification|notify', { title: 't' }, 'invalid args `body` for command `plugin:notification|notify`'],
    ['ipc_eval', {}, 'command ipc_eval not allowed'],
    ['plugin:shell|execute', { program: 'sh' }, 'command plugin:shell|execute not allowed'],
  ];
  for (const [command, args, error] of cases) {
    test(`${command} ${JSON.stringify(args)} is refused`, async () => {
      const reply = await host.command(command, args);
      assert.equal(reply.ok, false);
      assert.ok(reply.error.startsWith(error), `got ${JSON.stringify(reply.error)}`);
    });
  }

  test('ipc_send answers null, with the one exception of app:install-update', async () => {
    assert.deepEqual(await host.command('ipc_send', { channel: 'anything', value: null }), {
      ok: true,
      value: null,
    });
    const reply = await host.command('ipc_send', { channel: 'app:install-update', value: 'x' });
    assert.deepEqual(reply.value, { reason: 'ostra-updater-not-configured', success: false });
    assert.deepEqual(Object.keys(reply.value), ['reason', 'success']);
  });
});

describe('window size', () => {
  const screenSize = async () => {
    const reply = await host.invoke('robot:get-screen-size');
    assert.equal(reply.ok, true, reply.error);
    return reply.value;
  };

  test('is the window outer size, opening at 1280 x 800, with sorted members', async () => {
    const size = await screenSize();
    // No window manager under Xvfb: the frame adds nothing and the scale is 1.
    assert.deepEqual(size, { height: 800, width: 1280 });
    assert.deepEqual(Object.keys(size), ['height', 'width']);
  });

  test('follows a resize of the window', async () => {
    const id = host.windowId();
    for (const [w, h] of [
      [1000, 700],
      [1100, 760],
    ]) {
      host.display.x('xdotool', 'windowsize', id, String(w), String(h));
      await waitFor(
        async () => {
          const size = await screenSize();
          return size.width === w && size.height === h;
        },
        { what: `size ${w}x${h}` },
      );
    }
  });
});

describe('services through the real process', () => {
  test('safe storage round-trips non-ASCII text', async () => {
    const text = 'Çıkış ğüşöç 🙂';
    const sealed = await host.invoke('safe-storage:encrypt', text);
    assert.equal(sealed.ok, true, sealed.error);
    assert.equal(typeof sealed.value, 'string');
    assert.ok(!sealed.value.includes('Çıkış'));
    assert.deepEqual(await host.invoke('safe-storage:decrypt', sealed.value), {
      ok: true,
      value: text,
    });
  });

  test('a 1 MiB store value is kept whole', async () => {
    const value = 'ğ'.repeat(512 * 1024); // 1 MiB of UTF-8
    assert.deepEqual(await host.invoke('store:set', 'big', value), { ok: true, value: null });
    const back = await host.invoke('store:get', 'big');
    assert.equal(back.ok, true, back.error);
    assert.equal(back.value.length, value.length);
    assert.equal(back.value, value);
    assert.deepEqual(await host.invoke('store:del', 'big'), { ok: true, value: null });
    assert.deepEqual(await host.invoke('store:get', 'big'), { ok: true, value: null });
  });

  test('50 parallel calls each settle with their own reply', async () => {
    const replies = await host.session.evaluate(`(async () => {
      const ipc = window.__OSTRA_INTERNALS__;
      const calls = [];
      for (let i = 0; i < 50; i++) {
        const key = 'k' + i;
        calls.push(
          ipc.invoke('ipc_invoke', { channel: 'store:set', args: [key, 'v' + i] })
            .then(() => ipc.invoke('ipc_invoke', { channel: 'store:get', args: [key] }))
            .then((v) => ({ i, v }), (e) => ({ i, e: String(e) })),
        );
        if (i % 5 === 0) calls.push(ipc.invoke('ipc_invoke', { channel: 'robot:get-screen-size', args: [] }).then((v) => ({ i, size: v })));
        if (i % 7 === 0) calls.push(ipc.invoke('ipc_invoke', { channel: 'no:such' + i, args: [] }).then((v) => ({ i, v }), (e) => ({ i, rejected: e })));
      }
      return Promise.all(calls);
    })()`);
    assert.equal(replies.length, 50 + 10 + 8);
    for (const r of replies) {
      if ('size' in r) assert.ok(r.size.width > 0 && r.size.height > 0);
      else if ('rejected' in r) assert.equal(r.rejected, `unsupported IPC channel: no:such${r.i}`);
      else assert.equal(r.v, `v${r.i}`, JSON.stringify(r));
    }
  });
});
