// The media session against a hostile signalling path: two sessions in one page, joined by a
// relay the test scripts (lib: web/calls/testing/relayPage.ts). Every row ends with audio and
// video flowing both ways and exactly one answer applied to each offer that still stood.
import assert from 'node:assert/strict';
import { describe } from 'node:test';
import { useE2E } from './lib/harness.js';
import { oneAnswerPerOffer, peerStats, rtcRecorderScript, until } from './lib/rtc.js';

const { test } = useE2E();

async function openRelay(env) {
  const { context, page } = await env.newUser();
  await context.addInitScript(rtcRecorderScript);
  await page.goto(env.url('/e2e-call-relay.html'));
  await page.waitForFunction(() => window.__relay !== undefined);
  return page;
}

const relay = (page, method, ...args) => page.evaluate(([m, a]) => window.__relay[m](...a), [method, args]);
const view = (page, side) => relay(page, 'view', side);

async function heldUntil(page, side, done, what) {
  return until(() => relay(page, 'held', side), done, `held for ${side}: ${what}`);
}

const count = (events, name) => events.filter((e) => e === name).length;

async function bothConnected(page) {
  await until(
    async () => [await view(page, 'a'), await view(page, 'b')],
    (views) => views.every((v) => v.status === 'connected'),
    'both sides connected',
  );
}

/**
 * Audio and video grow in both directions; `screens` lists the sides that must also receive the
 * other's screen (a second video stream).
 */
async function mediaFlows(page, screens = []) {
  const before = await peerStats(page);
  assert.equal(before.length, 2, 'two open connections');
  await until(
    () => peerStats(page),
    (now) =>
      now.every((peer, i) =>
        ['audio', 'video'].every((kind) => peer[kind].received > before[i][kind].received + 2000),
      ),
    'audio and video to flow both ways',
  );
  for (const side of screens) {
    await until(() => view(page, side), (v) => v.remoteScreen, `${side} to receive a screen`);
    await until(
      () => peerStats(page),
      (now) => now[side === 'a' ? 0 : 1].video.inbound >= 2,
      `${side} to receive screen bytes`,
    );
  }
  const after = await peerStats(page);
  for (const [i, peer] of after.entries()) {
    assert.deepEqual(peer.errors, []);
    assert.ok(oneAnswerPerOffer(peer.offers), `side ${'ab'[i]} offers: ${JSON.stringify(peer.offers)}`);
  }
  for (const side of ['a', 'b']) assert.equal((await view(page, side)).ended, false, `${side} still in the call`);
  return after;
}

describe('media session on a hostile relay', () => {
  test('both forms of every message, in order', async (env) => {
    const page = await openRelay(env);
    await relay(page, 'start', 'a');
    await relay(page, 'start', 'b');
    await bothConnected(page);
    await mediaFlows(page);
  });

  test('candidates before the callee has a connection, and before its remote description', async (env) => {
    const page = await openRelay(env);
    await relay(page, 'setMode', 'hold');
    await relay(page, 'start', 'a');
    await heldUntil(page, 'b', (held) => held.includes('webrtc-offer') && count(held, 'ice-candidate') >= 1, 'an offer and a candidate');
    assert.equal(await relay(page, 'release', 'b', ['ice-candidate'], { count: 1 }), 1);
    await relay(page, 'start', 'b');
    await relay(page, 'release', 'b', ['ice-candidate']);
    await relay(page, 'release', 'b');
    await relay(page, 'setMode', 'pass');
    await bothConnected(page);
    await mediaFlows(page);
  });

  test('two offers before the callee has a connection: only the later is answered', async (env) => {
    const page = await openRelay(env);
    await relay(page, 'setMode', 'hold');
    await relay(page, 'start', 'a');
    await relay(page, 'share', 'a');
    await heldUntil(page, 'b', (held) => count(held, 'webrtc-offer') === 2, 'two offers');
    await relay(page, 'release', 'b');
    await relay(page, 'start', 'b');
    await relay(page, 'setMode', 'pass');
    await bothConnected(page);
    const [caller] = await mediaFlows(page, ['b']);
    assert.deepEqual(
      caller.offers.map((o) => [o.answers, o.superseded]),
      [
        [0, true],
        [1, false],
      ],
    );
  });

  test('the answer arriving twice in each form is applied once', async (env) => {
    const page = await openRelay(env);
    await relay(page, 'setMode', 'hold');
    await relay(page, 'start', 'a');
    await heldUntil(page, 'b', (held) => held.includes('webrtc-offer'), 'the offer');
    await relay(page, 'release', 'b');
    await relay(page, 'start', 'b');
    await heldUntil(page, 'a', (held) => held.includes('webrtc-answer'), 'the answer');
    await relay(page, 'release', 'a', ['webrtc-answer', 'webrtc-signal'], { times: 2 });
    await relay(page, 'setMode', 'pass');
    await bothConnected(page);
    await mediaFlows(page);
  });

  test('a renegotiation by the callee', async (env) => {
    const page = await openRelay(env);
    await relay(page, 'start', 'a');
    await relay(page, 'start', 'b');
    await bothConnected(page);
    await relay(page, 'share', 'b');
    await mediaFlows(page, ['a']);
  });

  test('both sides renegotiating at once', async (env) => {
    const page = await openRelay(env);
    await relay(page, 'start', 'a');
    await relay(page, 'start', 'b');
    await bothConnected(page);
    await relay(page, 'setMode', 'hold');
    await Promise.all([relay(page, 'share', 'a'), relay(page, 'share', 'b')]);
    await heldUntil(page, 'a', (held) => held.includes('webrtc-offer'), "b's offer");
    await heldUntil(page, 'b', (held) => held.includes('webrtc-offer'), "a's offer");
    // The offers cross: each side holds its own when the other's arrives.
    await relay(page, 'release', 'b');
    await relay(page, 'release', 'a');
    await relay(page, 'setMode', 'pass');
    await mediaFlows(page, ['a', 'b']);
  });

  test('a seeded shuffle that reorders and repeats, through a call and a renegotiation', async (env, t) => {
    const seed = Number(process.env.VELMORA_E2E_SEED) || Math.floor(Math.random() * 2 ** 31);
    t.diagnostic(`shuffle seed ${seed}`);
    const page = await openRelay(env);
    try {
      await relay(page, 'setMode', 'shuffle', seed);
      await relay(page, 'start', 'a');
      await relay(page, 'start', 'b');
      await bothConnected(page);
      await relay(page, 'share', 'a');
      await mediaFlows(page, ['b']);
    } catch (error) {
      error.message = `shuffle seed ${seed} (rerun with VELMORA_E2E_SEED=${seed}): ${error.message}`;
      throw error;
    }
  });
});
