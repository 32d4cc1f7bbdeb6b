import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeAdapter } from '../testing/fakeHttp';
import { removeShell } from '../testing/fakeShell';
import { normalizeUploadsFileName } from './media';

const BASE = 'http://127.0.0.1:5050';

describe('normalizeUploadsFileName', () => {
  const cases: Array<[unknown, string | null]> = [
    ['public/uploads/a.png', 'uploads/a.png'],
    ['/uploads/a.png', 'uploads/a.png'],
    ['x\\uploads\\a.png', 'uploads/a.png'],
    ['uploads/a.png', 'uploads/a.png'],
    ['  uploads/stories/b.mp4  ', 'uploads/stories/b.mp4'],
    ['///public/uploads/c.jpg', 'uploads/c.jpg'],
    ['C:\\srv\\public\\uploads\\d.png', 'uploads/d.png'],
    ['static/uploads/e.png', 'uploads/e.png'],
    ['public/a.png', null],
    ['avatar1.png', null],
    ['text-only', null],
    ['http://cdn.example.com/uploads/a.png', null],
    ['https://cdn.example.com/uploads/a.png', null],
    ['', null],
    ['   ', null],
    [null, null],
    [undefined, null],
    [42, null],
    [{ path: 'uploads/a.png' }, null],
  ];
  it.each(cases)('%j → %j', (input, expected) => {
    expect(normalizeUploadsFileName(input)).toBe(expected);
  });
});

describe('media fetching', () => {
  async function setup(token: string | null) {
    vi.resetModules();
    const { useAppStore } = await import('../store');
    const media = await import('./media');
    const { api } = await import('./httpClient');
    const service = fakeAdapter(() => ({ status: 200, data: new Blob(['img']) }));
    api.defaults.adapter = service.adapter;
    if (token) useAppStore.getState().login({ _id: 'u1' }, token);
    const fetchMock = vi.fn(async (url: string, _init?: RequestInit) =>
      url.includes('missing') ? new Response('', { status: 404 }) : new Response('bytes'),
    );
    vi.stubGlobal('fetch', fetchMock);
    return { media, service, fetchMock };
  }

  beforeEach(() => {
    localStorage.clear();
    removeShell();
  });
  afterEach(() => vi.unstubAllGlobals());

  it('fetches a stored upload through the stories media endpoint with the name encoded', async () => {
    const { media, service } = await setup('tok');
    const blob = await media.fetchProtectedUploadBlob('public/uploads/a b&c.png');
    expect(await blob.text()).toBe('img');
    expect(service.requests[0]).toMatchObject({
      url: `${BASE}/api/stories/media?fileName=${encodeURIComponent('uploads/a b&c.png')}`,
      authorization: 'Bearer tok',
    });
    expect(service.requests[0].config.responseType).toBe('blob');
    await expect(media.fetchProtectedUploadBlob('avatar.png')).rejects.toThrow('invalid path');
  });

  it('needs a token for anything that is not a stored upload', async () => {
    const { media, fetchMock } = await setup(null);
    await expect(media.fetchAnyMediaAsBlobWithAuth('avatar1.png')).rejects.toThrow('no token');
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('builds the service URL and sends the token only to the service origin', async () => {
    const { media, fetchMock } = await setup('tok');
    await media.fetchAnyMediaAsBlobWithAuth(' my avatar.png ');
    await media.fetchAnyMediaAsBlobWithAuth('/api/user/profile-image?fileName=x.png');
    await media.fetchAnyMediaAsBlobWithAuth('https://cdn.example.com/x.png');
    const calls = fetchMock.mock.calls.map(([url, init]) => [
      url,
      init?.headers as Record<string, string>,
    ]);
    expect(calls).toEqual([
      [`${BASE}/api/user/profile-image?fileName=my%20avatar.png`, { Authorization: 'Bearer tok' }],
      [`${BASE}/api/user/profile-image?fileName=x.png`, { Authorization: 'Bearer tok' }],
      ['https://cdn.example.com/x.png', {}],
    ]);
    await expect(media.fetchAnyMediaAsBlobWithAuth('missing.png')).rejects.toThrow(
      'media fetch failed',
    );
  });
});
