// The torrent tracker the service runs: browsers announce over a WebSocket on the loopback
// address and learn of each other; nothing else is served.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import WebSocket from 'ws';
import { startTracker, type RunningTracker } from '../src/p2p/tracker';

let tracker: RunningTracker;
before(async () => {
  tracker = await startTracker(0);
});
after(() => tracker.close());

/** Opens a WebSocket to the tracker and resolves with it once open. */
function connect(): Promise<WebSocket> {
  const socket = new WebSocket(`ws://127.0.0.1:${tracker.port}`);
  return new Promise((resolve, reject) => {
    socket.once('open', () => resolve(socket));
    socket.once('error', reject);
  });
}

function nextMessage(socket: WebSocket): Promise<any> {
  return new Promise((resolve) => socket.once('message', (data) => resolve(JSON.parse(data.toString()))));
}

// Binary ids travel as one character per byte.
const INFO_HASH = 'h'.repeat(20);
const announce = (peerId: string, offers: object[] = []) => ({
  action: 'announce',
  info_hash: INFO_HASH,
  peer_id: peerId.padEnd(20, '-'),
  event: 'started',
  numwant: offers.length,
  uploaded: 0,
  downloaded: 0,
  left: 0,
  offers,
});

test('a second peer is told of the first and its offer reaches the first', async () => {
  const seeder = await connect();
  const leecher = await connect();
  try {
    seeder.send(JSON.stringify(announce('seeder')));
    const first = await nextMessage(seeder);
    assert.equal(first.action, 'announce');
    assert.equal(first.complete, 1);

    const offer = { offer_id: 'o'.repeat(20), offer: { type: 'offer', sdp: 'v=0\r\n' } };
    const relayed = nextMessage(seeder);
    leecher.send(JSON.stringify(announce('leecher', [offer])));
    const got = await relayed;
    assert.equal(got.offer_id, offer.offer_id);
    assert.deepEqual(got.offer, offer.offer);
  } finally {
    seeder.close();
    leecher.close();
  }
});

test('plain HTTP is not served, and an oversized message closes only its own connection', async () => {
  const answer = await fetch(`http://127.0.0.1:${tracker.port}/announce?info_hash=x`);
  assert.equal(answer.status, 404);

  const rude = await connect();
  const closed = new Promise<number>((resolve) => rude.once('close', (code) => resolve(code)));
  rude.send('x'.repeat(1024 * 1024));
  assert.equal(await closed, 1009);

  const polite = await connect();
  polite.send(JSON.stringify(announce('polite')));
  assert.equal((await nextMessage(polite)).action, 'announce');
  polite.close();
});
