// A private X display with a window manager and a notification-area host, for what needs
// a desktop around the window: minimising, focus, and the tray icon with its menu.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { newConfigHome, waitFor } from './host.js';

function started(command, args, env, logFile) {
  const out = fs.openSync(logFile, 'a');
  const child = spawn(command, args, { env, stdio: ['ignore', out, out, 'pipe'] });
  fs.closeSync(out);
  return child;
}

export class Desktop {
  // tray: whether a notification-area host runs on it.
  static async start({ tray = true } = {}) {
    const desktop = new Desktop(newConfigHome('desktop'));
    try {
      await desktop.#bringUp(tray);
    } catch (e) {
      desktop.stop();
      throw e;
    }
    return desktop;
  }

  async #bringUp(tray) {
    const { dir } = this;
    // Xvfb picks a free display and writes its number on descriptor 3 once it serves.
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', fs.openSync(path.join(dir, 'xvfb.log'), 'a'), 'pipe'],
    });
    this.children.push(xvfb);
    let number = '';
    xvfb.stdio[3].on('data', (d) => (number += d.toString()));
    await waitFor(() => number.includes('\n'), { what: 'Xvfb', timeoutMs: 20000 });
    this.display = `:${number.trim()}`;
    this.env = { ...process.env, DISPLAY: this.display };

    this.children.push(started('openbox', ['--sm-disable'], this.env, path.join(dir, 'openbox.log')));
    await waitFor(() => this.x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK').includes('window id'), {
      what: 'the window manager',
    });
    if (tray) {
      this.children.push(
        started('trayer', ['--edge', 'bottom', '--align', 'right', '--widthtype', 'request', '--height', '32'],
          this.env, path.join(dir, 'trayer.log')),
      );
      await waitFor(() => this.x('xdotool', 'search', '--onlyvisible', '--class', '^trayer$'), {
        what: 'the tray host',
      });
    }
  }

  constructor(dir) {
    this.dir = dir;
    this.children = [];
    this.env = process.env;
  }

  // Runs an X client on this display; its output, or '' when it failed.
  x(command, ...args) {
    try {
      return execFileSync(command, args, { env: this.env, stdio: ['ignore', 'pipe', 'ignore'] })
        .toString()
        .trim();
    } catch {
      return '';
    }
  }

  // Visible named windows of a process: [{ id, name, width, height }]. xdotool's own pid
  // filter lets through windows that carry no pid (the window manager's frames).
  windowsOf(pid) {
    const ids = this.x('xdotool', 'search', '--onlyvisible', '--pid', String(pid), '--name', '.+');
    return ids
      .split('\n')
      .filter((id) => id && this.x('xdotool', 'getwindowpid', id) === String(pid))
      .map((id) => {
        const [, width, height] = this.x('xdotool', 'getwindowgeometry', id).match(/Geometry: (\d+)x(\d+)/) ?? [];
        return { id, name: this.x('xdotool', 'getwindowname', id), width: Number(width), height: Number(height) };
      });
  }

  // The windows the window manager manages, in its order.
  managedWindows() {
    return this.x('xprop', '-root', '_NET_CLIENT_LIST').replace(/^[^#]*#/, '').split(',').map((w) => w.trim()).filter(Boolean);
  }

  // The process's icon docked in the tray host (a small window titled like the app).
  trayIconOf(pid) {
    return this.windowsOf(pid).find((w) => w.name === 'Velmora' && w.width <= 64 && w.height <= 64);
  }

  // Whether the window manager has the window minimised (iconic).
  isMinimised(id) {
    return this.x('xprop', '-id', id, 'WM_STATE').includes('Iconic');
  }

  activeWindow() {
    return this.x('xdotool', 'getactivewindow');
  }

  stop() {
    for (const child of this.children.reverse()) child.kill('SIGTERM');
  }
}
