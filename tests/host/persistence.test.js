// What must outlive the process: the settings file and the page's own storage.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { Host, newConfigHome } from '../lib/host.js';

test('store values and local storage survive an orderly restart', async () => {
  const configHome = newConfigHome('persist');
  const first = await Host.start({ configHome });
  try {
    assert.deepEqual(await first.invoke('store:set', 'lang', 'değer ✓'), { ok: true, value: null });
    await first.session.evaluate(`localStorage.setItem('velmora-test', 'kalıcı')`);
  } finally {
    assert.deepEqual(await first.stop(), { code: 0, signal: null });
  }
  assert.ok(fs.existsSync(path.join(configHome, 'Velmora Ostra', 'store.json')));
  assert.ok(fs.existsSync(path.join(configHome, 'Velmora Ostra', 'browser')));

  const second = await Host.start({ configHome });
  try {
    assert.deepEqual(await second.invoke('store:get', 'lang'), { ok: true, value: 'değer ✓' });
    assert.equal(await second.session.evaluate(`localStorage.getItem('velmora-test')`), 'kalıcı');
  } finally {
    assert.deepEqual(await second.stop(), { code: 0, signal: null });
  }
});
