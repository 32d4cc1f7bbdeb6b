import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { api } from '../../api';
import { initialFields, useAppStore } from '../../store';
import { deferred, fakeAdapter, type Reply } from '../../testing/fakeHttp';
import { PrivacySection } from './PrivacySection';

const SERVER = {
  lastSeenVisibility: 'everyone',
  onlineVisibility: 'friends',
  readReceiptsEnabled: true,
};

function serve(patch: () => Reply | Promise<Reply>) {
  const service = fakeAdapter((request) =>
    request.method === 'GET' ? { status: 200, data: { success: true, privacy: SERVER } } : patch(),
  );
  api.defaults.adapter = service.adapter;
  return service;
}

function pressed(group: string): string[] {
  return Array.from(
    screen.getByRole('group', { name: group }).querySelectorAll('[aria-pressed="true"]'),
    (button) => button.textContent ?? '',
  );
}

beforeEach(() => {
  localStorage.clear();
  useAppStore.setState({ ...initialFields(), user: { _id: 'me' }, isAuthenticated: true });
});
afterEach(cleanup);

describe('privacy settings', () => {
  it('loads the service settings when shown, into the store and the user', async () => {
    serve(() => ({ status: 500 }));
    render(<PrivacySection />);
    expect(pressed('Son görülme')).toEqual(['Arkadaşlar']); // stored until the answer
    await waitFor(() => expect(pressed('Son görülme')).toEqual(['Herkes']));
    expect(pressed('Çevrimiçi bilgisi')).toEqual(['Arkadaşlar']);
    expect(useAppStore.getState().user?.privacy).toEqual(SERVER);
  });

  it('shows a choice at once and sends only the changed member', async () => {
    const answer = deferred<Reply>();
    const service = serve(() => answer.promise);
    render(<PrivacySection />);
    await waitFor(() => expect(pressed('Son görülme')).toEqual(['Herkes']));
    fireEvent.click(screen.getByRole('switch', { name: 'Okundu bilgisi' }));
    expect(screen.getByRole('switch').getAttribute('aria-checked')).toBe('false');
    await waitFor(() =>
      expect(service.requests.find((r) => r.method === 'PATCH')?.body).toEqual({
        readReceiptsEnabled: false,
      }),
    );
    answer.resolve({
      status: 200,
      data: { success: true, privacy: { ...SERVER, readReceiptsEnabled: false } },
    });
    await waitFor(() =>
      expect(useAppStore.getState().privacySettings.readReceiptsEnabled).toBe(false),
    );
  });

  it.each([
    ['a refused change', { status: 400, data: { success: false, error: 'bad' } }],
    ['a lost connection', { status: 503 }],
  ])('%s puts the previous choice back', async (_name, reply) => {
    const answer = deferred<Reply>();
    const service = serve(() => answer.promise);
    render(<PrivacySection />);
    await waitFor(() => expect(pressed('Son görülme')).toEqual(['Herkes']));
    fireEvent.click(
      screen.getByRole('group', { name: 'Son görülme' }).querySelector('button:last-child')!,
    );
    expect(pressed('Son görülme')).toEqual(['Hiç kimse']);
    await waitFor(() =>
      expect(service.requests.at(-1)?.body).toEqual({ lastSeenVisibility: 'nobody' }),
    );
    answer.resolve(reply as Reply);
    await waitFor(() => expect(pressed('Son görülme')).toEqual(['Herkes']));
    expect(useAppStore.getState().privacySettings).toEqual(SERVER);
  });
});
