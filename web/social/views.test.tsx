import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../core/api';
import { initialFields, useAppStore } from '../core/store';
import { deferred, fakeAdapter, type Reply, type Responder } from '../core/testing/fakeHttp';
import { socialEvents } from './socialEvents';
import { initialSocialFields, useSocialStore } from './store';
import { UserProfileView } from './UserProfileView';
import { UserSearch } from './UserSearch';

function serve(respond: Responder) {
  const service = fakeAdapter(respond);
  api.defaults.adapter = service.adapter;
  return service;
}

const profileAnswer = (profile: Record<string, unknown>): Reply => ({
  status: 200,
  data: { success: true, profile: { id: 'v', name: 'Vera', interests: [], ...profile } },
});

beforeEach(() => {
  localStorage.clear();
  useAppStore.setState({
    ...initialFields(),
    user: { _id: 'me', name: 'Ben' },
    isAuthenticated: true,
    token: 'tok',
  });
  useSocialStore.setState(initialSocialFields());
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('user profile', () => {
  it('encodes the id and reports a failed load with the way back', async () => {
    const service = serve(() => ({
      status: 404,
      data: { success: false, error: 'user not found' },
    }));
    render(<UserProfileView userId="a/b?c" />);
    await screen.findByText('user not found');
    expect(service.requests[0].url).toMatch(/\/api\/users\/a%2Fb%3Fc$/);
    fireEvent.click(screen.getByRole('button', { name: 'Geri' }));
    expect(useAppStore.getState().viewingUserId).toBeNull();
  });

  it('shows no actions and no posts for a blocked user, and an age of 0', async () => {
    serve(() => profileAnswer({ relationshipStatus: 'blocked', age: 0, city: 'İzmir' }));
    render(<UserProfileView userId="v" />);
    await screen.findByText('Vera');
    expect(screen.getByText('Yaş').nextSibling?.textContent).toBe('0');
    expect(screen.getByText('İzmir')).toBeTruthy();
    expect(screen.queryByText('Ülke')).toBeNull();
    expect(screen.getByTestId('relationship-actions').textContent).toBe('');
    expect(screen.queryByRole('region', { name: 'Paylaşımlar' })).toBeNull();
  });

  it('cancelling a sent request offers "Arkadaş ekle" before the lists come back', async () => {
    const lists = deferred<Reply>();
    const service = serve((request) => {
      if (request.url.includes('/api/users/'))
        return profileAnswer({ relationshipStatus: 'pending-sent' });
      if (request.url.endsWith('/api/friends/cancel'))
        return { status: 200, data: { success: true } };
      return lists.promise;
    });
    useSocialStore.setState({ friendRequestsSent: [{ _id: 'v', name: 'Vera' }] });
    render(<UserProfileView userId="v" />);
    fireEvent.click(await screen.findByRole('button', { name: 'İsteği İptal Et' }));
    await screen.findByRole('button', { name: 'Arkadaş ekle' });
    expect(useSocialStore.getState().friendRequestsSent).toEqual([]);
    expect(service.requests.find((r) => r.url.endsWith('/cancel'))?.body).toEqual({ userId: 'v' });
    // The button may show for a moment while the cancel itself settles; it is enabled while the
    // lists are still on their way.
    await waitFor(() =>
      expect(screen.getByRole('button', { name: 'Arkadaş ekle' }).hasAttribute('disabled')).toBe(
        false,
      ),
    );
    await act(async () => lists.resolve({ status: 200, data: { friends: [] } }));
  });

  it('follows a removal signalled while the profile is open', async () => {
    serve(() => profileAnswer({ relationshipStatus: 'friend' }));
    useSocialStore.setState({ friends: [{ id: 'v', name: 'Vera', email: '' }] });
    useAppStore.setState({ viewingUserId: 'v' });
    render(<UserProfileView userId="v" />);
    await screen.findByText('✓ Arkadaşsınız');
    // The text can be on screen before the view's subscription (an effect) has run; a signal
    // sent in between would be lost, so let the effects run first.
    await act(async () => {});
    // A signal about somebody else changes nothing.
    act(() => socialEvents.emit('relationship-none', 'x'));
    expect(screen.getByText('✓ Arkadaşsınız')).toBeTruthy();
    act(() => socialEvents.emit('relationship-none', 'v'));
    await screen.findByRole('button', { name: 'Arkadaş ekle' });
  });

  it('asks before removing a friend, then closes the profile', async () => {
    const service = serve((request) =>
      request.url.includes('/api/users/')
        ? profileAnswer({ relationshipStatus: 'friend' })
        : { status: 200, data: { success: true, friends: [] } },
    );
    useSocialStore.setState({ friends: [{ id: 'v', name: 'Vera', email: '' }] });
    useAppStore.setState({
      selectedFriend: { id: 'v', name: 'Vera', email: '' },
      viewingUserId: 'v',
    });
    render(<UserProfileView userId="v" />);
    fireEvent.click(await screen.findByRole('button', { name: 'Arkadaşlıktan çıkar' }));
    expect(screen.getByText('Vera arkadaşlıktan çıkarılsın mı?')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Çıkar' }));
    await waitFor(() => expect(useAppStore.getState().viewingUserId).toBeNull());
    expect(useAppStore.getState().selectedFriend).toBeNull();
    expect(service.requests.some((r) => r.url.endsWith('/api/friends/remove'))).toBe(true);
  });
});

describe('user search', () => {
  it('searches only from 3 letters, once, 300 ms after the last key', async () => {
    vi.useFakeTimers();
    const service = serve(() => ({
      status: 200,
      data: { success: true, users: [{ _id: 'u1', name: 'Ali Veli' }] },
    }));
    render(<UserSearch />);
    const field = screen.getByPlaceholderText('En az 3 harf (veya kullanıcı ID’si)…');
    fireEvent.change(field, { target: { value: 'ab' } });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(service.requests).toHaveLength(0);
    fireEvent.change(field, { target: { value: 'ali' } });
    await act(() => vi.advanceTimersByTimeAsync(200));
    fireEvent.change(field, { target: { value: ' ali v ' } });
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(service.requests).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(service.requests.map((r) => r.url)).toEqual([
      expect.stringMatching(/\/api\/users\/search\?q=ali%20v$/),
    ]);
    fireEvent.click(screen.getByTestId('search-result'));
    expect(useAppStore.getState().viewingUserId).toBe('u1');
  });

  it.each([
    [
      'an empty answer',
      { status: 200, data: { success: true, users: [] } },
      'Eşleşen kullanıcı yok',
    ],
    [
      'a refused search',
      { status: 400, data: { success: false, error: 'q too long' } },
      'q too long',
    ],
    ['a failure without text', { status: 502 }, 'Ağ hatası'],
  ])('reports %s', async (_name, reply, text) => {
    serve(() => reply as Reply);
    render(<UserSearch />);
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'xyz' } });
    await screen.findByText(text);
  });
});
