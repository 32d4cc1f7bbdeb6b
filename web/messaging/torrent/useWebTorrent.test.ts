// A download whose swarm has nobody gives up after a while instead of waiting at 0 % for ever,
// and trying again asks the client afresh.
import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { NO_PEER_GIVE_UP_MS, useWebTorrent } from './useWebTorrent';
import type { TorrentClient, TorrentHandle } from './webtorrent';

const fake = vi.hoisted(() => ({ client: null as unknown as TorrentClient }));
vi.mock('./webtorrent', () => ({ getWebTorrentClient: async () => fake.client }));

const MAGNET = `magnet:?xt=urn:btih:${'ab'.repeat(20)}&dn=arsiv.bin`;

function swarm() {
  const torrents: (TorrentHandle & { numPeers: number })[] = [];
  const removed: string[] = [];
  fake.client = {
    seed: () => {
      throw new Error('not used');
    },
    add: () => {
      const torrent = {
        infoHash: 'ab'.repeat(20),
        magnetURI: MAGNET,
        name: 'arsiv.bin',
        length: 10,
        progress: 0,
        downloadSpeed: 0,
        uploadSpeed: 0,
        numPeers: 0,
        done: false,
        files: [],
        on: () => undefined,
        destroy: () => undefined,
      };
      torrents.push(torrent);
      return torrent;
    },
    get: () => null,
    remove: (infoHash: string) => void removed.push(infoHash),
    on: () => undefined,
  };
  return { torrents, removed };
}

afterEach(() => vi.useRealTimers());

describe('a torrent download', () => {
  it('with no peer for the whole wait ends in the error state; trying again starts afresh', async () => {
    vi.useFakeTimers();
    const { torrents, removed } = swarm();
    const { result } = renderHook(() => useWebTorrent());
    await act(() => result.current.downloadTorrent(MAGNET, 'arsiv.bin', 10));
    await act(() => vi.advanceTimersByTimeAsync(NO_PEER_GIVE_UP_MS - 1000));
    expect(result.current.transfers[0]).toMatchObject({ status: 'downloading' });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(result.current.transfers[0]).toMatchObject({ status: 'error', done: false });
    expect(result.current.transfers[0].errorMsg).toBeUndefined();
    expect(removed).toEqual(['ab'.repeat(20)]);

    await act(() => result.current.downloadTorrent(MAGNET, 'arsiv.bin', 10));
    expect(torrents).toHaveLength(2);
    expect(result.current.transfers).toHaveLength(1);
    expect(result.current.transfers[0]).toMatchObject({ status: 'downloading', progress: 0 });
  });

  it('keeps waiting while a peer is connected, however slow', async () => {
    vi.useFakeTimers();
    const { torrents, removed } = swarm();
    const { result } = renderHook(() => useWebTorrent());
    await act(() => result.current.downloadTorrent(MAGNET, 'arsiv.bin', 10));
    torrents[0].numPeers = 1;
    await act(() => vi.advanceTimersByTimeAsync(NO_PEER_GIVE_UP_MS * 3));
    expect(result.current.transfers[0]).toMatchObject({ status: 'downloading' });
    // The seeder leaves: the wait starts from then.
    torrents[0].numPeers = 0;
    await act(() => vi.advanceTimersByTimeAsync(NO_PEER_GIVE_UP_MS + 500));
    expect(result.current.transfers[0]).toMatchObject({ status: 'error' });
    expect(removed).toHaveLength(1);
  });
});
