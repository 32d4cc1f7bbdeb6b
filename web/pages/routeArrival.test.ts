import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeAdapter, type Reply } from '../core/testing/fakeHttp';

async function setup(reply: Reply) {
  vi.resetModules();
  const { useAppStore } = await import('../core/store');
  const { api } = await import('../core/api');
  const { applyRouteArrival } = await import('./routeArrival');
  const { useSocialStore } = await import('../social');
  const service = fakeAdapter(() => reply);
  api.defaults.adapter = service.adapter;
  useAppStore.getState().login({ _id: 'me' }, 'tok');
  return { useAppStore, useSocialStore, applyRouteArrival, service };
}

beforeEach(() => localStorage.clear());

describe('arrival on a conversation page', () => {
  it('selects a friend from the list without asking the service', async () => {
    const { useAppStore, useSocialStore, applyRouteArrival, service } = await setup({
      status: 500,
    });
    useSocialStore.getState().setFriends([{ id: '42', name: 'Deniz', email: 'd@x' }]);
    await applyRouteArrival({ page: 'conversation', friendId: '42' });
    expect(service.requests).toHaveLength(0);
    expect(useAppStore.getState()).toMatchObject({
      activePage: 'messages',
      selectedFriend: { id: '42', name: 'Deniz', email: 'd@x' },
    });
  });

  it.each<[string, Reply, object]>([
    [
      'user member',
      { status: 200, data: { user: { id: 'x/1', name: 'Ece', picture: 'p.png' } } },
      { id: 'x/1', name: 'Ece', email: '', profileImage: 'p.png' },
    ],
    [
      'bare body',
      { status: 200, data: { email: 'e@x' } },
      { id: 'x/1', name: 'Kullanıcı', email: 'e@x' },
    ],
    [
      'failure',
      { status: 404, data: { error: 'yok' } },
      { id: 'x/1', name: 'Kullanıcı', email: '' },
    ],
  ])('looks up a stranger (%s), with the id URL-encoded', async (_name, reply, expected) => {
    const { useAppStore, applyRouteArrival, service } = await setup(reply);
    await applyRouteArrival({ page: 'conversation', friendId: 'x/1' });
    expect(service.requests[0].url).toBe('http://127.0.0.1:5050/api/users/x%2F1');
    expect(useAppStore.getState().selectedFriend).toEqual(expect.objectContaining(expected));
  });
});
