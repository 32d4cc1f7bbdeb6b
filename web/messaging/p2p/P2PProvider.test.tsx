// The provider's engine outlives a renewed session token (running transfers go on, later
// connections take the new ICE configuration) and ends with the session: a sign-out tells the
// peer of every running transfer. A send that fails, direct or to a group, reaches its sender
// as a toast saying why.
import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { realtime } from '../../core/realtime';
import { useAppStore } from '../../core/store';
import { ANSWER_TIMEOUT_MS, P2PTransferEngine, type EngineOptions } from './engine';
import { P2PProvider } from './P2PProvider';
import { SEND_FAILED_TITLE, useP2P, type P2PContextValue } from './p2pContext';
import { FakeNetwork, FakeRelay } from './testing/fakePeers';
import { TRANSFER_TEXTS, type IncomingOffer } from './types';

const ice = vi.hoisted(() => ({
  getIceConfig: vi.fn(async (_base: string, token: string | null) => ({
    iceServers: [{ urls: `turn:relay.test?for=${token}` }],
  })),
}));
vi.mock('../../calls', () => ice);

const toasts = vi.hoisted(() => ({ showTitledToast: vi.fn(() => 'toast') }));
vi.mock('../../core/shell', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  showTitledToast: toasts.showTitledToast,
  playFileTransferSound: vi.fn(),
}));

/** Just enough of a socket for the realtime connection to exist. */
const fakeSocket = {
  connected: true,
  on: () => fakeSocket,
  off: () => fakeSocket,
  emit: () => fakeSocket,
  removeAllListeners: () => fakeSocket,
  disconnect: () => fakeSocket,
};

const engines: P2PTransferEngine[] = [];
/** A bound for a hung case, not a speed check: a busy machine can be slow. */
const SETTLE = { timeout: 20_000, interval: 20 };

beforeEach(async () => {
  // restoreMocks resets the hoisted stand-ins between cases; give them their answers back.
  ice.getIceConfig.mockImplementation(async (_base, token) => ({
    iceServers: [{ urls: `turn:relay.test?for=${token}` }],
  }));
  toasts.showTitledToast.mockClear();
  toasts.showTitledToast.mockImplementation(() => 'toast');
  useAppStore.setState({
    user: { _id: 'alice', name: 'Ayla' } as never,
    token: 'token-1',
    refreshToken: null,
    isAuthenticated: true,
  });
  realtime.useSocketFactory(() => fakeSocket as never);
  await realtime.open(() => true);
});

afterEach(() => {
  vi.useRealTimers();
  realtime.close();
  for (const engine of engines.splice(0)) engine.destroy();
});

function fileOf(size: number): File {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 1) bytes[i] = (i * 13 + 5) & 0xff;
  return new File([bytes], 'rapor.bin', { type: 'application/octet-stream' });
}

/**
 * Ayla's page (the provider) and Bora (a bare engine that accepts every offer, or refuses it with
 * `refuse`). Ayla's channel passes the meta and the first chunk, then holds the rest until
 * `release`. `options` replace parts of Ayla's engine.
 */
async function setUp({
  options = {},
  refuse = false,
}: { options?: Omit<EngineOptions, 'isMyGroup'>; refuse?: boolean } = {}) {
  const network = new FakeNetwork();
  const relay = new FakeRelay();
  const configs: RTCConfiguration[] = [];
  const bora = {
    offers: [] as IncomingOffer[],
    completed: [] as Blob[],
    engine: null as unknown as P2PTransferEngine,
  };
  bora.engine = new P2PTransferEngine(
    relay.signallingFor('bora'),
    {},
    'bora',
    {
      onProgress: () => undefined,
      onComplete: (_id, file) => bora.completed.push(file),
      onError: () => undefined,
      onIncomingOffer: (offer) => {
        bora.offers.push(offer);
        if (refuse) bora.engine.rejectTransfer(offer.transferId);
        else void bora.engine.acceptTransfer(offer.transferId);
      },
    },
    { createPeerConnection: network.factoryFor('bora') },
  );
  engines.push(bora.engine);

  let chunksPassed = 0;
  const held: {
    data: string | ArrayBuffer;
    channel: { send(data: string | ArrayBuffer): void };
  }[] = [];
  let holding = true;
  network.interceptUser = 'alice';
  network.intercept = (_label, data, _send, { channel }) => {
    if (!holding) return data;
    if (typeof data !== 'string' && chunksPassed === 0) {
      chunksPassed += 1;
      return data;
    }
    if (chunksPassed === 0) return data;
    held.push({ data, channel });
    return null;
  };
  const release = () => {
    holding = false;
    for (const { data, channel } of held.splice(0)) channel.send(data);
  };

  let p2p: P2PContextValue | null = null;
  function Probe() {
    p2p = useP2P();
    return null;
  }
  const view = render(
    <P2PProvider
      signalling={relay.signallingFor('alice')}
      engineOptions={{
        createPeerConnection: (config) => {
          configs.push(config);
          return network.factoryFor('alice')(config);
        },
        ...options,
      }}
    >
      <Probe />
    </P2PProvider>,
  );
  const current = () => p2p!;
  /** Sends once the provider's engine exists. */
  const send = async (file: File, to = 'bora') => {
    let id: string | null = null;
    await vi.waitFor(async () => {
      await act(async () => {
        id = await current().sendFile(file, to);
      });
      expect(id).not.toBeNull();
    }, SETTLE);
    return id as unknown as string;
  };
  const boraState = (id: string) => bora.engine.getProgress(id)?.state;
  const rowOf = (id: string) => current().transfers.find((t) => t.transferId === id);
  return { network, relay, configs, bora, boraState, rowOf, current, send, release, view };
}

describe('P2PProvider and the session', () => {
  it('a renewed token keeps a running transfer going; later connections take its ICE servers', async () => {
    const { relay, configs, bora, boraState, rowOf, send, release } = await setUp();
    const file = fileOf(65536 * 3 + 17);
    const id = await send(file);
    await vi.waitFor(() => expect(bora.engine.getProgress(id)?.sent).toBe(1), SETTLE);
    // The provider redraws its rows at the next frame.
    await vi.waitFor(() => expect(rowOf(id)?.state).toBe('transferring'), SETTLE);

    act(() => useAppStore.setState({ token: 'token-2' }));
    await vi.waitFor(
      () => expect(ice.getIceConfig).toHaveBeenLastCalledWith(expect.any(String), 'token-2'),
      SETTLE,
    );
    release();

    await vi.waitFor(() => expect(boraState(id)).toBe('completed'), SETTLE);
    expect(Buffer.from(await bora.completed[0].arrayBuffer())).toEqual(
      Buffer.from(await file.arrayBuffer()),
    );
    await vi.waitFor(() => expect(rowOf(id)?.state).toBe('completed'), SETTLE);
    expect(relay.emitted('p2p:transfer-cancel')).toEqual([]);
    expect(configs).toHaveLength(1);
    expect(JSON.stringify(configs[0])).toContain('token-1');

    // The same engine serves the next send, connecting with the renewed configuration.
    const next = await send(fileOf(10));
    await vi.waitFor(() => expect(boraState(next)).toBe('completed'), SETTLE);
    expect(configs).toHaveLength(2);
    expect(JSON.stringify(configs[1])).toContain('token-2');
  });

  it('a sign-out tells the peer the running transfer ends and leaves no engine behind', async () => {
    const { relay, boraState, rowOf, current, send } = await setUp();
    const id = await send(fileOf(65536 * 3));
    await vi.waitFor(() => expect(boraState(id)).toBe('transferring'), SETTLE);

    act(() => useAppStore.getState().logout());

    expect(relay.emitted('p2p:transfer-cancel', 'alice').map((e) => e.payload)).toEqual([
      { transferId: id, to: 'bora', from: 'alice', reason: TRANSFER_TEXTS.userCancelled },
    ]);
    await vi.waitFor(() => expect(boraState(id)).toBe('cancelled'), SETTLE);
    await vi.waitFor(() => expect(rowOf(id)?.state).toBe('cancelled'), SETTLE);
    let again: string | null = 'unset';
    await act(async () => {
      again = await current().sendFile(fileOf(10), 'bora');
    });
    expect(again).toBeNull();
  });

  it('a group send nobody can take tells its sender why', async () => {
    const { relay, current } = await setUp();
    relay.groups.set('g1', ['alice']);
    let id: string | null = null;
    await vi.waitFor(async () => {
      await act(async () => {
        id = await current().sendFileToGroup(fileOf(10), 'g1', 'c1');
      });
      expect(id).not.toBeNull();
    }, SETTLE);
    await vi.waitFor(
      () =>
        expect(toasts.showTitledToast).toHaveBeenCalledWith(
          SEND_FAILED_TITLE,
          'P2P dosya gönderimi başlatılamadı. Grupta şu anda çevrimiçi üye yok.',
          { kind: 'error' },
        ),
      SETTLE,
    );
    await vi.waitFor(
      () => expect(current().transfers.find((t) => t.transferId === id)?.state).toBe('failed'),
      SETTLE,
    );
  });
});

describe('a direct send that fails', () => {
  const started = 'P2P dosya gönderimi başlatılamadı.';
  const cases: {
    name: string;
    options?: Omit<EngineOptions, 'isMyGroup'>;
    /** Ayla's offer goes to a user nobody answers for. */
    unanswered?: boolean;
    /** Ayla's connection fails once the first chunk went out. */
    breaks?: boolean;
    text: string;
  }[] = [
    {
      name: 'a file that cannot be read',
      options: {
        hashFile: async () => {
          throw new DOMException('gone', 'NotReadableError');
        },
      },
      text: `${started} Dosya okunamadı.`,
    },
    {
      name: 'a connection that cannot be built',
      options: {
        createPeerConnection: () => {
          throw new Error('no peer connections here');
        },
      },
      text: `${started} Bağlantı kurulamadı.`,
    },
    {
      // The service drops an offer to an offline user or one it refuses: no answer ever comes.
      name: 'a receiver who never answers',
      unanswered: true,
      text: `${started} Alıcı yanıt vermedi; çevrimdışı olabilir.`,
    },
    {
      name: 'a connection that breaks mid-way',
      breaks: true,
      text: 'Dosya gönderilemedi: bağlantı koptu.',
    },
  ];
  for (const { name, options, unanswered, breaks, text } of cases) {
    it(`${name}: the sender is told why`, async () => {
      const { network, bora, rowOf, send } = await setUp({ options });
      if (unanswered) vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      const id = await send(fileOf(65536 * 3), unanswered ? 'cem' : 'bora');
      if (unanswered) {
        await vi.waitFor(() => expect(rowOf(id)?.state).toBe('pending'), SETTLE);
        await act(() => vi.advanceTimersByTimeAsync(ANSWER_TIMEOUT_MS));
      }
      if (breaks) {
        await vi.waitFor(() => expect(bora.engine.getProgress(id)?.sent).toBe(1), SETTLE);
        const mine = [...network.connections.values()].find((pc) => pc.userId === 'alice');
        act(() => mine!.setState('failed'));
      }
      await vi.waitFor(() => expect(rowOf(id)?.state).toBe('failed'), SETTLE);
      expect(toasts.showTitledToast.mock.calls).toEqual([
        [SEND_FAILED_TITLE, text, { kind: 'error' }],
      ]);
    });
  }

  it('a refusal is the receiver’s answer, not a failure: no toast', async () => {
    const { rowOf, send } = await setUp({ refuse: true });
    const id = await send(fileOf(10));
    await vi.waitFor(() => expect(rowOf(id)?.state).toBe('rejected'), SETTLE);
    expect(toasts.showTitledToast).not.toHaveBeenCalled();
  });
});
