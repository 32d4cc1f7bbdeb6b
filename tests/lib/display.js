// A private X display (Xvfb picks a free number itself), optionally with a window manager
// and a notification-area host, for what needs a desktop around a window: minimising, focus,
// the tray icon and its menu, dialogs.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { privateDir, waitFor } from './util.js';

// Helpers of a display never keep the test process alive; stop() (or the exit) ends them.
function started(command, args, env, logFile) {
  const out = fs.openSync(logFile, 'a');
  const child = spawn(command, args, { env, stdio: ['ignore', out, out] });
  fs.closeSync(out);
  child.unref();
  return child;
}

let shared = null;

export class Display {
  /**
   * @param {{windowManager?: boolean, tray?: boolean, size?: string}} [options]
   *   windowManager: openbox manages the windows (frames, focus, minimising);
   *   tray: trayer hosts tray icons (implies a window manager).
   */
  static async start({ windowManager = false, tray = false, size = '1920x1080x24' } = {}) {
    const display = new Display(privateDir('display'));
    try {
      await display.#bringUp({ windowManager: windowManager || tray, tray, size });
    } catch (e) {
      display.stop();
      throw e;
    }
    return display;
  }

  /**
   * One bare display (no window manager) for this test process, started on first use and
   * stopped when the process ends. A DISPLAY from the environment is used as it is.
   */
  static async shared() {
    if (!shared) {
      shared = process.env.DISPLAY
        ? Promise.resolve(Display.existing(process.env.DISPLAY))
        : Display.start().then((d) => {
            process.once('exit', () => d.stop());
            return d;
          });
    }
    return shared;
  }

  /** A display someone else runs. */
  static existing(name) {
    const display = new Display(null);
    display.display = name;
    display.env = { ...process.env, DISPLAY: name };
    return display;
  }

  constructor(dir) {
    this.dir = dir;
    this.children = [];
    this.env = process.env;
  }

  async #bringUp({ windowManager, tray, size }) {
    const { dir } = this;
    // Xvfb writes its display number on descriptor 3 once it serves.
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', size, '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', fs.openSync(path.join(dir, 'xvfb.log'), 'a'), 'pipe'],
    });
    this.children.push(xvfb);
    let number = '';
    xvfb.stdio[3].on('data', (d) => (number += d.toString()));
    await waitFor(() => number.includes('\n') || xvfb.exitCode !== null, { what: 'Xvfb', timeoutMs: 20000 });
    if (!number.includes('\n')) throw new Error(`Xvfb ended: ${fs.readFileSync(path.join(dir, 'xvfb.log'), 'utf8')}`);
    xvfb.stdio[3].destroy();
    xvfb.unref();
    this.display = `:${number.trim()}`;
    this.env = { ...process.env, DISPLAY: this.display };

    if (windowManager) {
      this.children.push(started('openbox', ['--sm-disable'], this.env, path.join(dir, 'openbox.log')));
      await waitFor(() => this.x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK').includes('window id'), {
        what: 'the window manager',
      });
    }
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

  /** The process's save dialog (a visible window not titled "Velmora"), once it is shown. */
  saveDialogOf(pid, timeoutMs = 30000) {
    return waitFor(() => this.windowsOf(pid).find((w) => w.name !== 'Velmora' && w.width > 64), {
      what: 'the save dialog',
      timeoutMs,
    });
  }

  /**
   * Answers the process's save dialog the way a person would: the file name field holds the
   * focus, so the whole path is typed over the suggestion and Return accepts it. `file` must
   * be ASCII and must not exist yet (replacing asks once more).
   */
  async answerSaveDialog(pid, file) {
    const dialog = await this.saveDialogOf(pid);
    this.x('xdotool', 'windowfocus', '--sync', dialog.id);
    this.x('xdotool', 'key', 'ctrl+a');
    this.x('xdotool', 'type', '--delay', '2', file);
    this.x('xdotool', 'key', 'Return');
    await this.#closed(pid, dialog);
    return dialog;
  }

  /** Cancels the process's save dialog with Escape. */
  async cancelSaveDialog(pid) {
    const dialog = await this.saveDialogOf(pid);
    this.x('xdotool', 'windowfocus', '--sync', dialog.id);
    this.x('xdotool', 'key', 'Escape');
    await this.#closed(pid, dialog);
    return dialog;
  }

  // Returns once the dialog's window is gone, so the next dialog found is a new one.
  #closed(pid, dialog) {
    return waitFor(() => !this.windowsOf(pid).some((w) => w.id === dialog.id), { what: 'the dialog closed' });
  }

  stop() {
    for (const child of this.children.reverse()) child.kill('SIGTERM');
    this.children = [];
    if (this.dir) fs.rmSync(this.dir, { recursive: true, force: true });
  }
}
