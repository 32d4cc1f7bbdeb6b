import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { readSettings } from '../src/settings';
import { startService } from './helpers';

describe('ICE servers', () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-ice-settings-'));
  after(() => fs.rmSync(dataDir, { recursive: true, force: true }));
  const settingsWith = (value: string) =>
    readSettings({ VELMORA_SERVICE_DATA: dataDir, VELMORA_ICE_SERVERS: value, VELMORA_JWT_SECRET: 'x'.repeat(32) });

  test('GET /api/turn answers the setting, empty by default, only to a signed-in user', async () => {
    const servers = [
      { urls: 'stun:127.0.0.1:3478' },
      { urls: ['turn:127.0.0.1:3478?transport=udp'], username: 'relay', credential: 'relay-secret' },
    ];
    const configured = await startService({ VELMORA_ICE_SERVERS: JSON.stringify(servers) });
    const plain = await startService();
    try {
      for (const [service, expected] of [
        [configured, servers],
        [plain, []],
      ] as const) {
        const { token } = await service.register();
        assert.equal((await service.request('GET', '/api/turn')).status, 401);
        const answer = await service.request('GET', '/api/turn', { token });
        assert.equal(answer.status, 200);
        assert.deepEqual(answer.body, { iceServers: expected });
      }
    } finally {
      await configured.close();
      await plain.close();
    }
  });

  const refused: [string, string][] = [
    ['not JSON', '[{urls:'],
    ['an object', '{"urls":"stun:a"}'],
    ['an entry without urls', '[{"username":"u"}]'],
    ['an empty urls list', '[{"urls":[]}]'],
    ['a numeric credential', '[{"urls":"turn:a","credential":5}]'],
    ['an unknown member', '[{"urls":"stun:a","password":"p"}]'],
  ];
  for (const [name, value] of refused) {
    test(`a setting with ${name} stops the start`, () => {
      assert.throws(() => settingsWith(value), /VELMORA_ICE_SERVERS must be/);
    });
  }

  test('blank is the empty list', () => {
    assert.deepEqual(settingsWith('  ').iceServers, []);
  });
});
