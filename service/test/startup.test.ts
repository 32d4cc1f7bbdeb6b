import assert from 'node:assert/strict';
import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const serviceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

interface Running {
  child: ChildProcess;
  url: string;
  /** Everything printed so far. */
  output: () => string;
}

/** Runs the service as `npm start` does and waits for the line naming its port. */
function launch(env: Record<string, string>): Promise<Running> {
  const child = spawn(process.execPath, ['--import', 'tsx', 'src/index.ts'], {
    cwd: serviceDir,
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return new Promise((resolve, reject) => {
    let output = '';
    const onData = (chunk: Buffer) => {
      output += chunk.toString();
      const match = /listening on (http:\/\/127\.0\.0\.1:(\d+))/.exec(output);
      if (match && match[2] !== '0') resolve({ child, url: match[1], output: () => output });
    };
    child.stdout!.on('data', onData);
    child.stderr!.on('data', (chunk: Buffer) => (output += chunk.toString()));
    child.on('exit', (code) => reject(new Error(`service exited with ${code}: ${output}`)));
  });
}

function stop(running: Running): Promise<number | null> {
  return new Promise((resolve) => {
    running.child.removeAllListeners('exit');
    running.child.on('exit', (code) => resolve(code));
    running.child.kill('SIGTERM');
  });
}

describe('the service process', () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-service-start-'));
  after(() => fs.rmSync(dataDir, { recursive: true, force: true }));
  const env = {
    VELMORA_SERVICE_PORT: '0',
    VELMORA_SERVICE_DATA: dataDir,
    VELMORA_JWT_SECRET: '',
    VELMORA_TRACKER_PORT: 'off',
  };

  test('starts on a free port, keeps its generated secret private, and sessions survive a restart', async () => {
    const first = await launch(env);
    const registered = await fetch(`${first.url}/api/auth/register`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ name: 'Restart', email: 'restart@example.com', password: 'persistent pw' }),
    }).then((r) => r.json() as Promise<{ token: string }>);
    assert.equal(await stop(first), 0);

    const secret = fs.statSync(path.join(dataDir, 'jwt-secret'));
    assert.equal(secret.mode & 0o777, 0o600);

    const second = await launch(env);
    try {
      const profile = await fetch(`${second.url}/api/user/profile`, {
        headers: { Authorization: `Bearer ${registered.token}` },
      });
      assert.equal(profile.status, 200);
    } finally {
      await stop(second);
    }
  });

  test('a malformed setting stops the start with a clear message', async () => {
    await assert.rejects(launch({ ...env, VELMORA_ACCESS_TOKEN_TTL: 'soon' }), /VELMORA_ACCESS_TOKEN_TTL must be a whole number/);
    await assert.rejects(launch({ ...env, VELMORA_TRACKER_PORT: 'on' }), /VELMORA_TRACKER_PORT must be a whole number/);
  });

  test('the torrent tracker starts before the service answers and stops with it', async () => {
    const running = await launch({ ...env, VELMORA_TRACKER_PORT: '0' });
    const port = /velmora tracker on ws:\/\/127\.0\.0\.1:(\d+)/.exec(running.output())?.[1];
    assert.ok(port, running.output());
    assert.equal((await fetch(`http://127.0.0.1:${port}/`)).status, 404);
    assert.equal(await stop(running), 0);
    await assert.rejects(fetch(`http://127.0.0.1:${port}/`));
  });

  test('CORS answers the host origin and local dev origins, including preflights, and nobody else', async () => {
    const running = await launch(env);
    try {
      const preflight = (origin: string, method: string) =>
        fetch(`${running.url}/api/user/status`, {
          method: 'OPTIONS',
          headers: {
            Origin: origin,
            'Access-Control-Request-Method': method,
            'Access-Control-Request-Headers': 'authorization,content-type',
          },
        });
      for (const origin of ['https://app.velmora.invalid', 'http://localhost:5173', 'http://127.0.0.1:4173']) {
        for (const method of ['PUT', 'PATCH', 'DELETE', 'POST']) {
          const answer = await preflight(origin, method);
          assert.equal(answer.status, 204, `${origin} ${method}`);
          assert.equal(answer.headers.get('access-control-allow-origin'), origin);
          assert.match(answer.headers.get('access-control-allow-methods') ?? '', new RegExp(method));
          assert.match(answer.headers.get('access-control-allow-headers') ?? '', /Authorization/);
          assert.match(answer.headers.get('access-control-allow-headers') ?? '', /Content-Type/);
        }
      }
      for (const origin of ['https://evil.example', 'http://localhost.evil.example', 'null', 'velmora://app', 'https://app.velmora.invalid.evil.example', 'http://app.velmora.invalid']) {
        const answer = await preflight(origin, 'PUT');
        assert.equal(answer.status, 403, origin);
        assert.equal(answer.headers.get('access-control-allow-origin'), null);
      }
      const simple = await fetch(`${running.url}/api/turn`, { headers: { Origin: 'https://app.velmora.invalid' } });
      assert.equal(simple.status, 401);
      assert.equal(simple.headers.get('access-control-allow-origin'), 'https://app.velmora.invalid');
    } finally {
      await stop(running);
    }
  });
});
