// Protected storage with a Secret Service on a private bus: the key lives there and nowhere
// else, and a keyring that fails once (an error, or a locked one that never answers) fails
// that call only: no key file replaces its key, and the stored token opens again afterwards.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startSecretService, startSessionBus } from '../lib/bus.js';
import { Host, newConfigHome } from '../lib/host.js';
import { waitFor } from '../lib/util.js';

const TOKEN = 'eyJhbGciOiJIUzI1NiJ9.oturum-ğüş.imza';

let bus;
let keyring;
before(async () => {
  bus = await startSessionBus();
  keyring = await startSecretService(bus.address);
});
after(async () => {
  await keyring?.stop();
  await bus?.stop();
});

const configHome = newConfigHome('secrets');
const keyFile = (home) => path.join(home, 'Velmora Ostra', 'safe-storage.key');
// The automatic choice of key store (the launcher forces the key file otherwise).
const start = (home = configHome, address = bus.address) =>
  Host.start({ configHome: home, env: { DBUS_SESSION_BUS_ADDRESS: address, VELMORA_SAFE_STORAGE_BACKEND: '' } });

async function withHost(body, home, address) {
  const host = await start(home, address);
  try {
    return await body(host);
  } finally {
    assert.deepEqual(await host.stop(), { code: 0, signal: null });
  }
}

const call = async (host, channel, text) => {
  const reply = await host.invoke(channel, text);
  assert.equal(reply.ok, true, reply.error);
  return reply.value;
};

let sealed;
test('the key is made in the Secret Service, not in a file', async () => {
  sealed = await withHost(async (host) => {
    const value = await call(host, 'safe-storage:encrypt', TOKEN);
    assert.notEqual(value, '');
    assert.equal(await call(host, 'safe-storage:decrypt', value), TOKEN);
    return value;
  });
  assert.equal(fs.existsSync(keyFile(configHome)), false);
  assert.ok(keyring.calls().some((c) => c.call === 'Collection.CreateItem'), JSON.stringify(keyring.calls()));
});

async function steer(line) {
  const seen = keyring.lines.length;
  keyring.send(line);
  await waitFor(() => keyring.lines.slice(seen).some((l) => l.includes('steered')), { what: 'the keyring steered' });
}

const failures = [
  ['answers with an error', 'fail'],
  ['never answers (a locked keyring)', 'hang'],
];
for (const [how, kind] of failures) {
  test(`a keyring that ${how} once fails that call only and keeps its key`, async () => {
    await withHost(async (host) => {
      if (kind === 'fail') {
        await steer('fail 1');
        assert.equal(await call(host, 'safe-storage:encrypt', TOKEN), '', 'nothing is protected with another key');
      }
      await steer(`${kind} 1`);
      // The failure is this call's answer: the protected text comes back unchanged.
      assert.equal(await call(host, 'safe-storage:decrypt', sealed), sealed);
      assert.equal(fs.existsSync(keyFile(configHome)), false, 'a key file replaced the keyring');
      // Asked again, the keyring answers and the stored token opens.
      assert.equal(await call(host, 'safe-storage:decrypt', sealed), TOKEN);
    });
    assert.equal(fs.existsSync(keyFile(configHome)), false);
  });
}

test('without any Secret Service on the bus the key file is used', async () => {
  const quiet = await startSessionBus();
  const home = newConfigHome('no-keyring');
  try {
    await withHost(async (host) => {
      const value = await call(host, 'safe-storage:encrypt', TOKEN);
      assert.notEqual(value, '');
      assert.equal(await call(host, 'safe-storage:decrypt', value), TOKEN);
    }, home, quiet.address);
    assert.equal(fs.statSync(keyFile(home)).mode & 0o777, 0o600);
  } finally {
    await quiet.stop();
  }
});
