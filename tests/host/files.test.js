// Files leaving the page: a large received file through "p2p:save-file" (uploaded in pieces,
// the page answering all along), a download the page starts, and showing a saved file's
// folder. The save dialog is the real one, answered on the display as a person would.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { Display } from '../lib/display.js';
import { Host } from '../lib/host.js';
import { privateDir, waitFor } from '../lib/util.js';

let display;
let host;
let saved; // where the files go
let staging; // the host's temporary folder
before(async () => {
  display = await Display.start({ windowManager: true });
  saved = privateDir('saved');
  staging = privateDir('tmp');
  host = await Host.start({ display, env: { TMPDIR: staging } });
});
after(async () => {
  await host?.stop();
  display?.stop();
});

// The same bytes in the page and here: byte i is (i * 131 + (i >> 9)) & 255.
const SIZE = 50 * 1024 * 1024;
function expectedDigest(size) {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i++) bytes[i] = (i * 131 + (i >> 9)) & 255;
  return createHash('sha256').update(bytes).digest('hex');
}
const digestOf = (file) => createHash('sha256').update(fs.readFileSync(file)).digest('hex');

test('a 50 MB file through p2p:save-file is saved whole while the page keeps answering', async () => {
  const target = path.join(saved, 'buyuk-dosya.bin');
  // As the web interface does it: the file read as a data URL, the text after the comma.
  await host.session.evaluate(`(async () => {
    const bytes = new Uint8Array(${SIZE});
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 131 + (i >> 9)) & 255;
    const url = await new Promise((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.readAsDataURL(new Blob([bytes]));
    });
    const ipc = window.__OSTRA_INTERNALS__;
    window.__save = { pings: 0, reply: null };
    const saving = ipc.invoke('ipc_invoke', { channel: 'p2p:save-file',
      args: [{ fileName: 'büyük dosya.bin', base64: url.slice(url.indexOf(',') + 1), mimeType: 'application/octet-stream' }] });
    saving.then((v) => (window.__save.reply = { ok: true, value: v }), (e) => (window.__save.reply = { ok: false, error: String(e) }));
    // Bridge calls keep being answered while the content travels and is decoded.
    (async () => {
      while (!window.__save.reply) {
        if ((await ipc.invoke('ipc_invoke', { channel: 'app:version', args: [] })) === '0.1.8') window.__save.pings += 1;
      }
    })();
  })()`);

  const dialog = await display.saveDialogOf(host.pid, 120000);
  const answeredBeforeDialog = await host.session.evaluate('window.__save.pings');
  assert.ok(answeredBeforeDialog > 0, 'no bridge call was answered while the file was uploaded');
  assert.equal(dialog.name.includes('Velmora'), false);

  await display.answerSaveDialog(host.pid, target);
  const reply = await waitFor(() => host.session.evaluate('window.__save.reply'), {
    what: 'the save reply',
    timeoutMs: 60000,
  });
  assert.deepEqual(reply, { ok: true, value: { filePath: target, ok: true } });
  assert.equal(fs.statSync(target).size, SIZE);
  assert.equal(digestOf(target), expectedDigest(SIZE));
  assert.deepEqual(fs.readdirSync(staging), [], 'nothing staged is left behind');
});

test('bad content in a large file is refused before any dialog', async () => {
  const reply = await host.session.evaluate(`(async () => {
    const base64 = 'QUJD'.repeat(600000) + '*AAA' + 'QUJD'.repeat(10);
    try {
      return await window.__OSTRA_INTERNALS__.invoke('ipc_invoke', { channel: 'p2p:save-file', args: [{ fileName: 'x', base64 }] });
    } catch (e) {
      return 'rejected: ' + e;
    }
  })()`);
  assert.equal(reply, 'rejected: invalid base64 character');
  assert.equal(display.windowsOf(host.pid).filter((w) => w.name !== 'Velmora').length, 0);
  assert.deepEqual(fs.readdirSync(staging), []);
});

test("a download the page starts is saved where the user says, and its folder can be shown", async () => {
  const target = path.join(saved, 'not.txt');
  const text = 'indirilen içerik: ğüşıöç\n';
  const startDownload = (name) =>
    host.session.evaluate(`(() => {
      const url = URL.createObjectURL(new Blob([${JSON.stringify(text)}], { type: 'text/plain' }));
      const a = document.createElement('a');
      a.href = url;
      a.download = ${JSON.stringify(name)};
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(url), 10000);
    })()`);

  // Cancelled in the dialog: nothing is written, nothing stays staged.
  await startDownload('iptal.txt');
  await display.cancelSaveDialog(host.pid);
  await waitFor(() => host.log.join('').includes('download cancelled: iptal.txt'), { what: 'the cancel' });
  assert.deepEqual(fs.readdirSync(saved).filter((n) => n.startsWith('iptal')), []);

  const before = host.log.join('').length;
  await startDownload('not.txt');
  await display.answerSaveDialog(host.pid, target);
  await waitFor(() => host.log.join('').slice(before).includes(`download saved: ${target}`), {
    what: 'the download saved',
  });
  assert.equal(fs.readFileSync(target, 'utf8'), text);
  await waitFor(() => fs.readdirSync(staging).length === 0, { what: 'the staging folder removed' });

  // Without a file manager on the bus, its folder goes to the desktop's opener.
  assert.deepEqual(await host.command('plugin:opener|reveal_item_in_dir', { path: target }), {
    ok: true,
    value: null,
  });
  await waitFor(() => host.opened().some((args) => args.length === 1 && args[0] === saved), {
    what: 'the folder at the opener',
  });
  assert.deepEqual(
    await host.command('plugin:opener|reveal_item_in_dir', { path: path.join(saved, 'yok.txt') }),
    { ok: false, error: 'No such file or directory' },
  );
});
