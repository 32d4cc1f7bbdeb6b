// @vitest-environment node
// Node's own Blob and EventTarget: fast enough for files of a few chunks.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { sha256OfBlob } from './sha256';
import { ANSWER_TIMEOUT_MS, P2PTransferEngine } from './engine';
import { FakeNetwork, FakeRelay, type Interceptor } from './testing/fakePeers';
import { rowPercentage, TRANSFER_TEXTS, type IncomingOffer, type TransferProgress } from './types';
import type { TransferMeta } from './checks';

interface Peer {
  id: string;
  engine: P2PTransferEngine;
  progress: TransferProgress[];
  completed: { transferId: string; file: Blob; meta: TransferMeta }[];
  errors: { transferId: string; message: string }[];
  offers: IncomingOffer[];
}

const engines: P2PTransferEngine[] = [];
afterEach(() => {
  for (const engine of engines.splice(0)) engine.destroy();
  vi.useRealTimers();
});

function setUp() {
  const network = new FakeNetwork();
  const relay = new FakeRelay();
  const peer = (id: string, myGroups: string[] = []): Peer => {
    const entry: Peer = { id, engine: null!, progress: [], completed: [], errors: [], offers: [] };
    entry.engine = new P2PTransferEngine(
      relay.signallingFor(id),
      {},
      id,
      {
        onProgress: (p) => entry.progress.push(p),
        onComplete: (transferId, file, meta) => entry.completed.push({ transferId, file, meta }),
        onError: (transferId, message) => entry.errors.push({ transferId, message }),
        onIncomingOffer: (offer) => entry.offers.push(offer),
      },
      {
        isMyGroup: (groupId) => myGroups.includes(groupId),
        createPeerConnection: network.factoryFor(id),
      },
    );
    engines.push(entry.engine);
    return entry;
  };
  return { network, relay, peer };
}

function fileOf(size: number, name = 'report.pdf', type = 'application/pdf'): File {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 1) bytes[i] = (i * 7 + 3) & 0xff;
  return new File([bytes], name, { type });
}

function stateOf(peer: Peer, transferId: string): string | undefined {
  return peer.engine.getProgress(transferId)?.state;
}

async function sameBytes(a: Blob, b: Blob): Promise<boolean> {
  return Buffer.from(await a.arrayBuffer()).equals(Buffer.from(await b.arrayBuffer()));
}

/** A sends `file` to B, B accepts; resolves once both settled. */
async function sendAndAccept(a: Peer, b: Peer, file: File) {
  const id = await a.engine.sendFile(file, b.id);
  await vi.waitFor(() => expect(b.offers.map((o) => o.transferId)).toContain(id));
  await b.engine.acceptTransfer(id);
  // A bound for a hung transfer, not a speed check: a busy machine moves 20 MiB slowly.
  await vi.waitFor(
    () => {
      expect(['completed', 'failed', 'cancelled']).toContain(stateOf(a, id));
      expect(['completed', 'failed', 'cancelled']).toContain(stateOf(b, id));
    },
    { timeout: 20_000, interval: 20 },
  );
  return id;
}

const header = (index: number) => JSON.stringify({ type: 'chunk-header', index });

describe('one-to-one transfer', () => {
  it.each([0, 1, 65535, 65536, 65537])(
    'a file of %i bytes arrives whole and verified',
    async (size) => {
      const { peer, relay } = setUp();
      const a = peer('alice');
      const b = peer('bob');
      const file = fileOf(size);
      const id = await sendAndAccept(a, b, file);
      expect(stateOf(a, id)).toBe('completed');
      expect(stateOf(b, id)).toBe('completed');
      const [received] = b.completed;
      expect(await sameBytes(received.file, file)).toBe(true);
      expect(received.meta).toMatchObject({
        fileName: 'report.pdf',
        fileType: 'application/pdf',
        fileSize: size,
        totalChunks: Math.ceil(size / 65536),
        fileHash: await sha256OfBlob(file),
      });
      expect(relay.emitted('p2p:transfer-complete', 'bob')[0].payload).toMatchObject({
        fileHash: await sha256OfBlob(file),
        verified: true,
      });
      const offer = b.offers[0];
      expect(offer).toMatchObject({
        from: 'alice',
        fileName: 'report.pdf',
        isGroupTransfer: false,
      });
      expect(a.errors).toEqual([]);
      expect(b.errors).toEqual([]);
    },
  );

  it('a flipped byte fails the receiver with the integrity text and hands nothing over', async () => {
    const { peer, network } = setUp();
    const a = peer('alice');
    const b = peer('bob');
    network.interceptUser = 'alice';
    network.intercept = (_label, data) => {
      if (typeof data === 'string' || data.byteLength === 0) return data;
      const bytes = new Uint8Array(data);
      bytes[bytes.length - 1] ^= 0x01;
      network.intercept = null;
      return bytes.buffer;
    };
    const id = await sendAndAccept(a, b, fileOf(70_000));
    expect(stateOf(b, id)).toBe('failed');
    expect(b.errors).toEqual([{ transferId: id, message: TRANSFER_TEXTS.integrity }]);
    expect(b.completed).toEqual([]);
    // The sender hears of it instead of waiting for a confirmation.
    expect(stateOf(a, id)).toBe('cancelled');
    expect(a.errors).toEqual([{ transferId: id, message: TRANSFER_TEXTS.integrity }]);
  });

  const metaChanges: [string, Record<string, unknown>][] = [
    ['name', { fileName: '../../.bashrc' }],
    ['size', { fileSize: 10 }],
    ['type', { fileType: 'text/html' }],
    ['chunk count', { totalChunks: 1 }],
    ['digest', { fileHash: 'a'.repeat(64) }],
  ];
  it.each(metaChanges)(
    'a meta with another %s than the offer fails before any chunk',
    async (_what, change) => {
      const { peer, network } = setUp();
      const a = peer('alice');
      const b = peer('bob');
      network.interceptUser = 'alice';
      network.intercept = (_label, data) => {
        if (typeof data !== 'string' || !data.includes('"meta"')) return data;
        return JSON.stringify({ ...JSON.parse(data), ...change });
      };
      const id = await sendAndAccept(a, b, fileOf(70_000));
      expect(stateOf(b, id)).toBe('failed');
      expect(b.errors[0].message).toBe(TRANSFER_TEXTS.integrity);
      expect(b.engine.getProgress(id)).toMatchObject({ sent: 0, bytesTransferred: 0 });
    },
  );

  // Around the genuine stream, a sender adds what a receiver must drop; the file still arrives.
  const strays: [string, Interceptor][] = [
    [
      'bytes without a header',
      (_l, data, send) => {
        if (typeof data === 'string' && data === header(0)) send(new Uint8Array(65536).buffer);
        return data;
      },
    ],
    [
      'a header past the last chunk',
      (_l, data, send) => {
        if (typeof data === 'string' && data === header(0)) {
          send(header(9));
          send(new Uint8Array(65536).buffer);
        }
        return data;
      },
    ],
    [
      'a chunk of the wrong length',
      (_l, data, send) => {
        if (typeof data === 'string' && data === header(0)) {
          send(header(0));
          send(new Uint8Array(100).buffer);
        }
        return data;
      },
    ],
    [
      'a second copy of a chunk with other bytes',
      (_l, data, send) => {
        if (typeof data === 'string' && data === header(1)) {
          send(header(0));
          send(new Uint8Array(65536).fill(9).buffer);
        }
        return data;
      },
    ],
  ];
  it.each(strays)('%s is dropped', async (_name, intercept) => {
    const { peer, network } = setUp();
    const a = peer('alice');
    const b = peer('bob');
    network.interceptUser = 'alice';
    network.intercept = intercept;
    const file = fileOf(65536 + 500);
    const id = await sendAndAccept(a, b, file);
    expect(stateOf(b, id)).toBe('completed');
    expect(await sameBytes(b.completed[0].file, file)).toBe(true);
  });

  it('a large file never queues near the 16 MiB the browser refuses, and arrives whole', async () => {
    const { peer, network } = setUp();
    const a = peer('alice');
    const b = peer('bob');
    let mostQueued = 0;
    network.interceptUser = 'alice';
    network.intercept = (_label, data, _extra, { channel }) => {
      const size = typeof data === 'string' ? data.length : data.byteLength;
      mostQueued = Math.max(mostQueued, channel.bufferedAmount + size);
      return data;
    };
    const file = fileOf(20 * 1024 * 1024 + 7);
    const id = await sendAndAccept(a, b, file);
    expect(stateOf(b, id)).toBe('completed');
    expect(await sameBytes(b.completed[0].file, file)).toBe(true);
    expect(mostQueued).toBeLessThan(16 * 1024 * 1024);
  });

  it('a chunk that never comes fails with the missing-chunks text', async () => {
    const { peer, network } = setUp();
    const a = peer('alice');
    const b = peer('bob');
    network.interceptUser = 'alice';
    let dropNext = false;
    network.intercept = (_l, data) => {
      if (typeof data === 'string' && data === header(1)) dropNext = true;
      else if (dropNext && typeof data !== 'string') {
        dropNext = false;
        return null;
      }
      return data;
    };
    const id = await sendAndAccept(a, b, fileOf(65536 * 3));
    expect(b.errors).toEqual([{ transferId: id, message: TRANSFER_TEXTS.chunksMissing }]);
  });

  it('a rejection ends the sender as rejected and is not an error of the receiver', async () => {
    const { peer } = setUp();
    const a = peer('alice');
    const b = peer('bob');
    const id = await a.engine.sendFile(fileOf(10), 'bob');
    await vi.waitFor(() => expect(b.offers).toHaveLength(1));
    b.engine.rejectTransfer(id);
    await vi.waitFor(() => expect(stateOf(a, id)).toBe('rejected'));
    expect(a.errors).toEqual([{ transferId: id, message: TRANSFER_TEXTS.rejected }]);
    expect(b.errors).toEqual([]);
  });

  it('an offer nobody answers ends after 30 s and is withdrawn from the receiver', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const { peer } = setUp();
    const a = peer('alice');
    const b = peer('bob');
    const id = await a.engine.sendFile(fileOf(10), 'bob');
    await vi.advanceTimersByTimeAsync(0);
    expect(b.offers).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(ANSWER_TIMEOUT_MS - 1);
    expect(stateOf(a, id)).toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
    expect(stateOf(a, id)).toBe('failed');
    expect(a.errors).toEqual([{ transferId: id, message: TRANSFER_TEXTS.timedOut }]);
    expect(stateOf(b, id)).toBe('cancelled');
  });

  const refusedOffers: [string, Record<string, unknown>][] = [
    ['a negative size', { fileSize: -1, totalChunks: 0 }],
    ['a fractional size', { fileSize: 1.5, totalChunks: 1 }],
    ['a size beyond safe integers', { fileSize: 2 ** 53, totalChunks: 2 ** 37 }],
    ['a chunk count that does not fit the size', { fileSize: 10, totalChunks: 2 }],
    ['a huge chunk count', { fileSize: 10, totalChunks: 1e12 }],
    ['an upper-case digest', { fileHash: 'A'.repeat(64) }],
    ['a short digest', { fileHash: 'a'.repeat(63) }],
  ];
  it.each(refusedOffers)('an offer with %s is refused', async (_name, change) => {
    const { peer, relay } = setUp();
    peer('alice');
    const b = peer('bob');
    relay.deliver('bob', 'p2p:file-offer', {
      transferId: 'p2p_x_1',
      to: 'bob',
      from: 'alice',
      fileName: 'a.txt',
      fileSize: 10,
      fileType: 'text/plain',
      totalChunks: 1,
      fileHash: 'b'.repeat(64),
      ...change,
    });
    expect(b.offers).toEqual([]);
    expect(b.engine.getProgress('p2p_x_1')).toBeNull();
    await vi.waitFor(() =>
      expect(relay.emitted('p2p:file-reject', 'bob')[0]?.payload).toMatchObject({ to: 'alice' }),
    );
  });

  it.each([
    ['C:\\Users\\x\\..\\evil.exe', 'evil.exe'],
    ['../../etc/passwd', 'passwd'],
    ['', 'download.bin'],
    ['..', 'download.bin'],
    ['a\u202egnp.exe', 'agnp.exe'],
  ])('the offered name %j is shown as %j', (name, shown) => {
    const { peer, relay } = setUp();
    const b = peer('bob');
    relay.deliver('bob', 'p2p:file-offer', {
      transferId: 'p2p_x_2',
      to: 'bob',
      from: 'alice',
      fileName: name,
      fileSize: 0,
      fileType: '',
      totalChunks: 0,
      fileHash: 'c'.repeat(64),
    });
    expect(b.offers[0]).toMatchObject({ fileName: shown, fileType: 'application/octet-stream' });
  });

  it('an accept from someone else than the receiver is ignored', async () => {
    const { peer, relay } = setUp();
    const a = peer('alice');
    peer('bob');
    const id = await a.engine.sendFile(fileOf(10), 'bob');
    relay.deliver('alice', 'p2p:file-accept', { transferId: id, to: 'alice', from: 'mallory' });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(stateOf(a, id)).toBe('pending');
    expect(relay.emitted('p2p:rtc-offer')).toEqual([]);
  });

  it('ending the engine tells the peer of every running transfer', async () => {
    const { peer, relay } = setUp();
    const a = peer('alice');
    const b = peer('bob');
    const id = await a.engine.sendFile(fileOf(10), 'bob');
    await vi.waitFor(() => expect(b.offers).toHaveLength(1));
    a.engine.destroy();
    expect(relay.emitted('p2p:transfer-cancel', 'alice')[0].payload).toMatchObject({
      transferId: id,
      to: 'bob',
      reason: TRANSFER_TEXTS.userCancelled,
    });
    await vi.waitFor(() => expect(stateOf(b, id)).toBe('cancelled'));
  });
});

describe('group transfers', () => {
  function group(members: Record<string, string[]>) {
    const env = setUp();
    env.relay.groups.set('g1', Object.keys(members));
    const peers = Object.fromEntries(
      Object.entries(members).map(([id, groups]) => [id, env.peer(id, groups)]),
    );
    return { ...env, peers };
  }

  it('a member takes an offer of its own group unasked; the file arrives verified', async () => {
    const { peers } = group({ alice: ['g1'], bob: ['g1'] });
    const file = fileOf(65536 * 2 + 1);
    const id = await peers.alice.engine.sendFileToGroup(file, 'g1', 'c1');
    await vi.waitFor(() => expect(stateOf(peers.bob, id)).toBe('completed'));
    expect(peers.bob.offers).toEqual([]);
    expect(await sameBytes(peers.bob.completed[0].file, file)).toBe(true);
    await vi.waitFor(() => expect(stateOf(peers.alice, id)).toBe('completed'));
    // The sender's bar follows the copy it sent, not the chunk flags set from the start.
    const sending = peers.alice.progress.filter((p) => p.state === 'transferring');
    expect(sending.map(rowPercentage)).toEqual([0, 50, 100, 100]);
    expect(peers.alice.engine.getProgress(id)).toMatchObject({
      receivers: 1,
      bytesTransferred: file.size,
    });
  });

  it('confirmations that come after the channels closed complete the send for every member', async () => {
    const { peers, relay } = group({ alice: ['g1'], bob: ['g1'], carol: ['g1'] });
    relay.hold = (event) => event === 'p2p:transfer-complete';
    const file = fileOf(65536 + 3);
    const id = await peers.alice.engine.sendFileToGroup(file, 'g1', 'c1');
    await vi.waitFor(() => {
      expect(stateOf(peers.bob, id)).toBe('completed');
      expect(stateOf(peers.carol, id)).toBe('completed');
    });
    // Both members closed their channels; the sender still waits for their word.
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(stateOf(peers.alice, id)).toBe('transferring');
    relay.releaseHeld();
    await vi.waitFor(() => expect(stateOf(peers.alice, id)).toBe('completed'));
    expect(peers.alice.engine.getProgress(id)).toMatchObject({ received: 2, lost: 0 });
    expect(peers.alice.errors).toEqual([]);
  });

  it('an offer naming a group the user is not in asks like any other', async () => {
    const { peers, relay } = group({ alice: ['g1'], bob: [] });
    const id = await peers.alice.engine.sendFileToGroup(fileOf(10), 'g1', 'c1');
    await vi.waitFor(() => expect(peers.bob.offers).toHaveLength(1));
    expect(peers.bob.offers[0]).toMatchObject({
      transferId: id,
      isGroupTransfer: true,
      groupId: 'g1',
    });
    expect(stateOf(peers.bob, id)).toBe('pending');
    expect(relay.emitted('p2p:file-accept')).toEqual([]);
  });

  it('the sender serves nobody outside the members the service offered it to', async () => {
    const { peers, relay } = group({ alice: ['g1'], bob: ['g1'] });
    const id = await peers.alice.engine.sendFileToGroup(fileOf(10), 'g1', 'c1');
    await vi.waitFor(() => expect(stateOf(peers.bob, id)).toBe('completed'));
    const offersBefore = relay.emitted('p2p:rtc-offer', 'alice').length;
    relay.deliver('alice', 'p2p:file-accept', { transferId: id, to: 'alice', from: 'mallory' });
    relay.deliver('alice', 'p2p:chunk-request', {
      transferId: id,
      to: 'alice',
      from: 'mallory',
      chunks: [0],
    });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(relay.emitted('p2p:rtc-offer', 'alice')).toHaveLength(offersBefore);
  });

  it('no online member fails the transfer', async () => {
    const { peers } = group({ alice: ['g1'] });
    const id = await peers.alice.engine.sendFileToGroup(fileOf(10), 'g1', 'c1');
    await vi.waitFor(() => expect(stateOf(peers.alice, id)).toBe('failed'));
    expect(peers.alice.errors).toEqual([{ transferId: id, message: TRANSFER_TEXTS.noPeers }]);
  });

  it('a member whose connection broke gets the rest from another member', async () => {
    const { peers, network, relay } = group({ alice: ['g1'], bob: ['g1'], carol: ['g1'] });
    // Alice's connection to Carol goes silent after the first chunk and then closes.
    let headers = 0;
    network.interceptUser = 'alice';
    network.intercept = (label, data, _send, { to, channel }) => {
      if (to !== 'carol' || label !== 'p2p-file') return data;
      if (typeof data === 'string' && data.includes('chunk-header')) headers += 1;
      if (headers <= 1) return data;
      if (data === JSON.stringify({ type: 'done' })) setTimeout(() => channel.close(), 0);
      return null;
    };
    const file = fileOf(65536 * 4 + 9);
    const id = await peers.alice.engine.sendFileToGroup(file, 'g1', 'c1');
    await vi.waitFor(() => expect(stateOf(peers.carol, id)).toBe('completed'), { timeout: 3000 });
    expect(await sameBytes(peers.carol.completed[0].file, file)).toBe(true);
    const request = relay.emitted('p2p:chunk-request', 'carol').at(-1)!.payload;
    expect(request).toMatchObject({ transferId: id, to: 'bob' });
    expect(relay.emitted('p2p:rtc-offer', 'bob')[0].payload.transferId).toBe(`${id}:seed:carol`);
    await vi.waitFor(() => expect(stateOf(peers.alice, id)).toBe('completed'));
  });
});
