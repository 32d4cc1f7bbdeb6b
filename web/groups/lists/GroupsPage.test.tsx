import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { api } from '../../core/api';
import { initialFields, useAppStore } from '../../core/store';
import { fakeAdapter } from '../../core/testing/fakeHttp';
import { useGroupsStore } from '../store';
import { GroupsPage } from './GroupsPage';

const open = (from: number, count: number) =>
  Array.from({ length: count }, (_, i) => ({
    _id: `g${from + i}`,
    groupName: `Açık ${from + i}`,
    isOpen: true,
    memberCount: 1,
  }));

let searches: Record<string, unknown>[];

beforeEach(() => {
  useAppStore.setState({ ...initialFields(), user: { _id: 'me', name: 'Ben' }, token: 'tok' });
  useGroupsStore.setState({ groupSearchQuery: '' });
  searches = [];
  api.defaults.adapter = fakeAdapter((request) => {
    const path = request.url.replace(/^https?:\/\/[^/]+/, '');
    if (path === '/api/groups')
      return { status: 200, data: { success: true, myGroups: [], publicGroups: open(0, 50) } };
    if (path === '/api/groups/search') {
      const params = request.config.params as { q?: string; page: number };
      searches.push(params);
      if (params.q === 'kitap')
        return { status: 200, data: { success: true, groups: [{ _id: 'k1', groupName: 'Kitap Kulübü', isOpen: true }], hasMore: false } };
      return { status: 200, data: { success: true, groups: open(50 * (params.page - 1), 10), hasMore: false } };
    }
    return { status: 404, data: {} };
  }).adapter;
});
afterEach(cleanup);

const rows = () => screen.queryAllByTestId('public-group-row').length;

describe('"Keşfet" past the most active open groups', () => {
  it('"Daha fazla göster" asks the search for the next page and appends it', async () => {
    render(<GroupsPage />);
    await waitFor(() => expect(rows()).toBe(50));
    fireEvent.click(screen.getByTestId('public-groups-more'));
    await waitFor(() => expect(rows()).toBe(60));
    expect(searches).toEqual([{ page: 2, limit: 50 }]);
    expect(screen.queryByTestId('public-groups-more')).toBeNull();
  });

  it('a typed search finds a group the list does not carry', async () => {
    render(<GroupsPage />);
    await waitFor(() => expect(rows()).toBe(50));
    fireEvent.change(screen.getByPlaceholderText('Grup ara...'), { target: { value: ' kitap ' } });
    await waitFor(() => expect(screen.getByText('Kitap Kulübü')).toBeTruthy());
    expect(rows()).toBe(1);
    expect(searches).toEqual([{ page: 1, limit: 50, q: 'kitap' }]);
  });
});
