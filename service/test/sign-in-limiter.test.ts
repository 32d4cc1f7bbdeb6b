import assert from 'node:assert/strict';
import { test } from 'node:test';
import { SignInLimiter } from '../src/auth/sign-in-limiter';

const limits = {
  freeFailuresPerAccount: 5,
  freeFailuresPerAddress: 20,
  maxAttemptsPerAddress: 300,
  windowSeconds: 900,
  baseDelaySeconds: 1,
  maxDelaySeconds: 60,
};

function limiter() {
  const clock = { now: 1_000_000 };
  return { clock, limiter: new SignInLimiter(limits, () => clock.now) };
}

test('the wait after failures doubles, up to the cap, and is counted from the last failure', () => {
  const { clock, limiter: l } = limiter();
  const waits: number[] = [];
  for (let i = 0; i < 12; i += 1) {
    waits.push(l.waitBeforeTry('a@example.com', '10.0.0.1'));
    clock.now += l.waitBeforeTry('a@example.com', '10.0.0.1');
    l.recordFailure('a@example.com', '10.0.0.1');
  }
  assert.deepEqual(waits, [0, 0, 0, 0, 0, 1000, 2000, 4000, 8000, 16000, 32000, 60000]);
  assert.equal(l.waitBeforeTry('a@example.com', '10.0.0.1'), 60_000);
  clock.now += 30_000;
  assert.equal(l.waitBeforeTry('a@example.com', '10.0.0.1'), 30_000);
  // Another address trying the same account, and this address trying another account, are free.
  assert.equal(l.waitBeforeTry('a@example.com', '10.0.0.2'), 0);
  assert.equal(l.waitBeforeTry('b@example.com', '10.0.0.1'), 0);
});

test('failures are forgotten after the window, and the right password clears them', () => {
  const { clock, limiter: l } = limiter();
  for (let i = 0; i < 6; i += 1) l.recordFailure('a@example.com', '10.0.0.1');
  assert.ok(l.waitBeforeTry('a@example.com', '10.0.0.1') > 0);
  clock.now += 900_001;
  assert.equal(l.waitBeforeTry('a@example.com', '10.0.0.1'), 0);

  for (let i = 0; i < 6; i += 1) l.recordFailure('a@example.com', '10.0.0.1');
  l.recordSuccess('a@example.com', '10.0.0.1');
  assert.equal(l.waitBeforeTry('a@example.com', '10.0.0.1'), 0);
});

test('the request ceiling per address frees up as the window slides', () => {
  const { clock, limiter: l } = limiter();
  for (let i = 0; i < 300; i += 1) {
    assert.equal(l.admit('10.0.0.1'), 0);
    clock.now += 1000;
  }
  // The oldest request was 300 s ago; it leaves the 900 s window in 600 s.
  assert.equal(l.admit('10.0.0.1'), 600_000);
  assert.equal(l.admit('10.0.0.2'), 0);
  clock.now += 600_001;
  assert.equal(l.admit('10.0.0.1'), 0);
});
