import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeAdapter, type Reply } from '../core/testing/fakeHttp';

const NOW = Date.now();

async function setup(reply: Reply = { status: 200, data: { success: true } }) {
  vi.resetModules();
  const { useAppStore } = await import('../core/store');
  const { api } = await import('../core/api');
  const { useSocialStore } = await import('../social');
  const { useGroupsStore } = await import('../groups');
  const { MainLayout } = await import('./MainLayout');
  const service = fakeAdapter(() => reply);
  api.defaults.adapter = service.adapter;
  useAppStore.getState().login({ _id: 'me', name: 'Ben', isProfileComplete: true }, 'tok');
  const view = render(<MainLayout rememberedGroupId={null} />);
  return { useAppStore, useSocialStore, useGroupsStore, service, view, MainLayout };
}

// The first import transforms every feature the layout shows; later imports reuse that work.
beforeAll(() => import('./MainLayout'), 60_000);
beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe('sidebar', () => {
  it('lists online friends first with their presence texts', async () => {
    const { useAppStore, useSocialStore } = await setup();
    act(() => {
      useSocialStore.getState().setFriends([
        { id: 'a', name: 'Ayla', email: '', lastSeen: new Date(NOW - 90 * 60000).toISOString() },
        { id: 'b', name: 'Bora', email: '' },
        { id: 'c', name: 'Cem', email: '' },
      ]);
      useAppStore.getState().setOnlineUsers([{ userId: 'c' }]);
    });
    expect(screen.getByText('Arkadaşlar (3)')).toBeTruthy();
    const rows = screen.getAllByTestId('sidebar-friend');
    expect(rows.map((r) => r.textContent)).toEqual([
      expect.stringContaining('CemÇevrimiçi'),
      expect.stringContaining('Ayla1 saat önce çevrimdışı'),
      expect.stringContaining('BoraÇevrimdışı'),
    ]);
    expect(screen.getByText('Çevrimiçi — 1')).toBeTruthy();
    expect(screen.getByText('Çevrimdışı — 2')).toBeTruthy();

    fireEvent.keyDown(rows[0], { key: 'Enter' });
    expect(useAppStore.getState().activePage).toBe('messages');
    expect(useAppStore.getState().selectedFriend?.id).toBe('c');
    // The conversation opens once the conversation list has loaded.
    expect((await screen.findByTestId('conversation-header')).textContent).toContain('Çevrimiçi');
  });

  it('shows "99+" for 150 unseen friend requests', async () => {
    const { useSocialStore } = await setup();
    act(() => {
      useSocialStore.getState().setSocialLists({
        received: Array.from({ length: 150 }, (_, i) => ({ _id: `r${i}`, name: `R${i}` })),
        sent: [],
        blocked: [],
      });
    });
    expect(screen.getByTestId('profile-badge').textContent).toBe('99+');
  });

  it('"Mesajlar" clears the open conversation and "Gruplar" the selected group', async () => {
    const { useAppStore } = await setup();
    act(() => {
      useAppStore.getState().setSelectedFriend({ id: 'x', name: 'X', email: '' });
      useAppStore.getState().setSelectedGroupId('g1');
      useAppStore.getState().setActivePage('friends');
    });
    fireEvent.click(screen.getByRole('button', { name: 'Mesajlar' }));
    expect(useAppStore.getState().selectedFriend).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Gruplar' }));
    expect(useAppStore.getState()).toMatchObject({ activePage: 'groups', selectedGroupId: null });
    expect(screen.getByTestId('main-layout').dataset.activePage).toBe('groups');
  });

  it('changes the status from the user menu once the service accepts it', async () => {
    const { useAppStore, service } = await setup();
    expect(screen.getByTestId('user-status-label').textContent).toBe('Çevrimiçi');
    fireEvent.click(screen.getByTitle('Profil ve durum'));
    fireEvent.click(within(screen.getByTestId('user-menu')).getByText('Meşgul'));
    expect(screen.queryByTestId('user-menu')).toBeNull();
    await waitFor(() => expect(screen.getByTestId('user-status-label').textContent).toBe('Meşgul'));
    expect(service.requests.find((r) => r.method === 'PUT')).toMatchObject({
      method: 'PUT',
      body: { status: 'away' },
    });
    expect(useAppStore.getState().user?.status).toBe('away');
  });

  it('leaves a group after confirmation, with the id URL-encoded', async () => {
    const { useAppStore, useGroupsStore, service } = await setup();
    act(() => {
      useGroupsStore
        .getState()
        .setMyGroups([{ _id: 'g/1', groupName: 'Kitap', isOpen: true, memberCount: 3 }]);
      useAppStore.getState().setSelectedGroupId('g/1');
    });
    expect(screen.getByText('3 üye')).toBeTruthy();
    fireEvent.contextMenu(screen.getByText('Kitap'));
    fireEvent.click(screen.getByText('Gruptan Ayrıl'));
    expect(screen.getByText('Kitap grubundan ayrılmak istediğinize emin misiniz?')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Ayrıl' }));
    await waitFor(() => expect(useGroupsStore.getState().myGroups).toEqual([]));
    expect(service.requests.find((r) => r.method === 'POST')?.url).toBe(
      'http://127.0.0.1:5050/api/groups/g%2F1/leave',
    );
    expect(useAppStore.getState().selectedGroupId).toBeNull();
    expect(screen.getByText('Henüz gruba katılmadınız')).toBeTruthy();
  });

  it('keeps the remembered group mounted but hidden on other pages', async () => {
    const { useAppStore, view, MainLayout } = await setup();
    act(() => {
      useAppStore.getState().setSelectedGroupId('g1');
      useAppStore.getState().setActivePage('groups');
    });
    view.rerender(<MainLayout rememberedGroupId="g1" />);
    const host = screen.getByTestId('remembered-group');
    expect(host.hidden).toBe(false);
    // A group the service does not answer with.
    expect(await within(host).findByText('Grup bulunamadı')).toBeTruthy();
    act(() => useAppStore.getState().setActivePage('friends'));
    expect(screen.getByTestId('remembered-group')).toBe(host);
    expect(host.hidden).toBe(true);
    expect(screen.getByText('Arkadaşlar', { selector: 'h1' })).toBeTruthy();
  });
});

describe('main area', () => {
  it('shows the profile view over any page and the feed for an unknown page id', async () => {
    const { useAppStore } = await setup();
    act(() => useAppStore.getState().setActivePage('nope'));
    expect(screen.getByTestId('feed-page')).toBeTruthy();
    act(() => useAppStore.getState().setViewingUserId('u9'));
    expect(screen.getByTestId('user-profile-view')).toBeTruthy();
    fireEvent.click(within(screen.getByTestId('user-profile-view')).getByText('Geri'));
    expect(useAppStore.getState().viewingUserId).toBeNull();
  });
});
