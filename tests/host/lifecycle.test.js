// One instance per user, the tray icon and its menu, and how the process ends. Most cases
// run on a private display with a window manager (minimising, focus) and a tray host; the
// display run.sh provides has neither.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { Display } from '../lib/display.js';
import { Host, launch, newConfigHome } from '../lib/host.js';
import { privateDir, waitFor } from '../lib/util.js';

const ORDERLY = { code: 0, signal: null };
const SOCKET_NAME = `com.velmora.desktop.ostra-${process.getuid()}`;

// Each case gets its own user session folder, so instances of other cases never answer.
const newRuntimeDir = () => privateDir('runtime');

let desktop;
before(async () => {
  desktop = await Display.start({ windowManager: true, tray: true });
});
after(() => desktop?.stop());

// Options for Host.start / launch on the private desktop.
function onDesktop(runtimeDir, configHome = newConfigHome('lifecycle')) {
  return { configHome, runtimeDir, display: desktop };
}

const visibility = (host) => host.session.evaluate('document.visibilityState');

async function minimise(host) {
  const id = host.windowId();
  desktop.x('xdotool', 'windowminimize', id);
  await waitFor(async () => desktop.isMinimised(id) && (await visibility(host)) === 'hidden', {
    what: 'the window minimised',
  });
  return id;
}

// Restored, shown to the page, and holding the focus.
async function waitUntilInFront(host, id) {
  await waitFor(
    async () =>
      !desktop.isMinimised(id) && (await visibility(host)) === 'visible' && desktop.activeWindow() === id,
    { what: 'the main window in front with focus' },
  );
}

// A later start of the program in the same session: its exit and its output.
async function secondLaunch(first, runtimeDir, args = []) {
  const launched = await launch({ ...onDesktop(runtimeDir, first.env.XDG_CONFIG_HOME), args, cwd: privateDir('cwd') });
  const exit = await launched.closed;
  return { exit, output: launched.log.join('') };
}

async function pageTargets(host) {
  const list = await (await fetch(`http://127.0.0.1:${host.port}/json/list`)).json();
  return list.filter((t) => t.type === 'page');
}

describe('single instance', () => {
  test('a second launch exits 0 without a window and brings the minimised window back', async () => {
    const runtime = newRuntimeDir();
    const first = await Host.start(onDesktop(runtime));
    try {
      const id = await minimise(first);
      const managed = desktop.managedWindows();
      const second = await secondLaunch(first, runtime, ['--ignored', 'a|b', 'ğüş çö']);
      assert.deepEqual(second.exit, ORDERLY);
      // It was given a debugging port: a web engine would have announced it.
      assert.doesNotMatch(second.output, /DevTools listening/);
      await waitUntilInFront(first, id);
      assert.deepEqual(desktop.managedWindows().sort(), managed.sort());
      assert.equal((await pageTargets(first)).length, 1);
    } finally {
      assert.deepEqual(await first.stop(), ORDERLY);
    }
  });

  test('a second launch takes the focus back from another window', async () => {
    const runtime = newRuntimeDir();
    const first = await Host.start(onDesktop(runtime));
    const other = spawn('xmessage', ['-name', 'velmora-other', 'in front'], { env: desktop.env, stdio: 'ignore' });
    try {
      const id = first.windowId();
      const otherId = await waitFor(() => desktop.x('xdotool', 'search', '--onlyvisible', '--classname', '^velmora-other$'), {
        what: 'the other window',
      });
      desktop.x('xdotool', 'windowactivate', '--sync', otherId);
      await waitFor(() => desktop.activeWindow() === otherId, { what: 'the other window focused' });
      assert.deepEqual((await secondLaunch(first, runtime)).exit, ORDERLY);
      await waitUntilInFront(first, id);
    } finally {
      other.kill();
      assert.deepEqual(await first.stop(), ORDERLY);
    }
  });

  const endings = [
    ['an orderly stop', (host) => host.stop(), ORDERLY, false],
    ['SIGKILL', (host) => (host.child.kill('SIGKILL'), host.exited), { code: null, signal: 'SIGKILL' }, true],
  ];
  for (const [how, end, exit, socketLeft] of endings) {
    test(`after ${how} of the first instance a new start runs and guards`, async () => {
      const runtime = newRuntimeDir();
      const first = await Host.start(onDesktop(runtime));
      first.session.close();
      assert.deepEqual(await end(first), exit);
      assert.equal(fs.existsSync(path.join(runtime, SOCKET_NAME)), socketLeft);

      const next = await Host.start(onDesktop(runtime, first.env.XDG_CONFIG_HOME));
      try {
        assert.equal(await next.session.evaluate('document.readyState'), 'complete');
        const id = await minimise(next);
        assert.deepEqual((await secondLaunch(next, runtime)).exit, ORDERLY);
        await waitUntilInFront(next, id);
      } finally {
        assert.deepEqual(await next.stop(), ORDERLY);
      }
    });
  }

  test('of two launches at the same moment one runs and the other exits 0', async () => {
    const runtime = newRuntimeDir();
    const configHome = newConfigHome('race');
    const both = await Promise.all([launch(onDesktop(runtime, configHome)), launch(onDesktop(runtime, configHome))]);
    try {
      const gone = await waitFor(() => both.find((l) => l.child.exitCode !== null || l.child.signalCode !== null), {
        what: 'one of the two to end',
      });
      assert.deepEqual(await gone.exited, ORDERLY);
      const winner = await Host.attach(both.find((l) => l !== gone));
      assert.equal((await pageTargets(winner)).length, 1);
      assert.deepEqual(await winner.stop(), ORDERLY);
    } finally {
      for (const l of both) if (l.child.exitCode === null && l.child.signalCode === null) l.child.kill('SIGKILL');
    }
  });
});

describe('tray icon', () => {
  async function trayIcon(host) {
    return waitFor(() => desktop.trayIconOf(host.child.pid), { what: 'the docked tray icon' });
  }

  // Right click opens the menu; the item at `index` is chosen with the keyboard, as a
  // person could.
  async function chooseFromTrayMenu(host, index) {
    const icon = await trayIcon(host);
    const before = desktop.windowsOf(host.child.pid).length;
    desktop.x('xdotool', 'mousemove', '--window', icon.id, '10', '10', 'click', '3');
    await waitFor(() => desktop.windowsOf(host.child.pid).length > before, { what: 'the tray menu' });
    desktop.x('xdotool', 'key', ...Array(index + 1).fill('Down'), 'Return');
  }

  test('a left click brings the minimised window back with focus', async () => {
    const host = await Host.start(onDesktop(newRuntimeDir()));
    try {
      const icon = await trayIcon(host);
      const id = await minimise(host);
      desktop.x('xdotool', 'mousemove', '--window', icon.id, '10', '10', 'click', '1');
      await waitUntilInFront(host, id);
    } finally {
      assert.deepEqual(await host.stop(), ORDERLY);
    }
  });

  test('the menu holds "show" then "quit": the first restores the window, the second ends with 0', async () => {
    const host = await Host.start(onDesktop(newRuntimeDir()));
    try {
      const id = await minimise(host);
      await chooseFromTrayMenu(host, 0);
      await waitUntilInFront(host, id);
      assert.equal(host.child.exitCode, null);
      await chooseFromTrayMenu(host, 1);
      assert.deepEqual(await host.exited, ORDERLY);
    } finally {
      await host.stop();
    }
  });

  test('"quit" ends the process with 0 while a save dialog waits for the user', async () => {
    const host = await Host.start(onDesktop(newRuntimeDir()));
    try {
      const pid = host.child.pid;
      const reply = host
        .invoke('p2p:save-file', { fileName: 'kayıt.txt', base64: 'aGVsbG8=' })
        .catch((e) => ({ lost: e.message }));
      await waitFor(() => desktop.windowsOf(pid).some((w) => w.name !== 'Velmora'), { what: 'the save dialog' });
      await chooseFromTrayMenu(host, 1);
      assert.deepEqual(await host.exited, ORDERLY);
      assert.notEqual((await reply).value?.ok, true, 'nothing may be saved');
    } finally {
      await host.stop();
    }
  });

  test('closing the main window ends the process with 0', async () => {
    const host = await Host.start(onDesktop(newRuntimeDir()));
    try {
      await trayIcon(host);
      // Alt+F4 asks the window manager to close the window, as its title-bar button does.
      desktop.x('xdotool', 'windowactivate', '--sync', host.windowId(), 'key', 'alt+F4');
      assert.deepEqual(await host.exited, ORDERLY);
    } finally {
      await host.stop();
    }
  });
});

describe('without a tray host', () => {
  test('the program starts, works and says once that the tray is unavailable', async () => {
    // The shared bare display: no window manager and no tray host.
    const host = await Host.start({ configHome: newConfigHome('no-tray') });
    try {
      assert.deepEqual(await host.invoke('app:version'), { ok: true, value: '0.1.8' });
      const said = host.log.join('').split('\n').filter((line) => line.startsWith('tray unavailable: '));
      assert.equal(said.length, 1, host.log.join(''));
    } finally {
      assert.deepEqual(await host.stop(), ORDERLY);
    }
  });
});
