import { AxiosError } from 'axios';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, fakeAdapter, type Reply } from '../testing/fakeHttp';
import { removeShell } from '../testing/fakeShell';

const BASE = 'http://127.0.0.1:5050';
const user = { _id: 'u1', name: 'Alice' };

/**
 * Fresh client and store per test. The service side answers 401 to the old token and holds
 * those answers until `releaseFailures` so that several requests fail "at once".
 */
async function setup(options: { refreshReply?: () => Reply | Promise<Reply> } = {}) {
  vi.resetModules();
  const { useAppStore } = await import('../store');
  const { api, resetRefreshState } = await import('./httpClient');
  const { plainHttp } = await import('./plainHttp');
  resetRefreshState();

  const gate = deferred<void>();
  const service = fakeAdapter(async (request) => {
    if (request.authorization === 'Bearer old') {
      await gate.promise;
      return { status: 401, data: { error: 'jwt expired' } };
    }
    if (request.authorization === 'Bearer new' && request.url.endsWith('/always-401')) {
      return { status: 401, data: { error: 'still no' } };
    }
    if (request.url.endsWith('/boom')) return { status: 500, data: { error: 'boom' } };
    return { status: 200, data: { path: request.url, auth: request.authorization } };
  });
  const plain = fakeAdapter(async (request) => {
    if (request.url.endsWith('/api/auth/refresh')) {
      return options.refreshReply
        ? options.refreshReply()
        : { status: 200, data: { token: 'new', refreshToken: 'refresh-2' } };
    }
    return { status: 200, data: {} };
  });
  api.defaults.adapter = service.adapter;
  plainHttp.defaults.adapter = plain.adapter;
  return { useAppStore, api, service, plain, releaseFailures: () => gate.resolve() };
}

/** Waits until the service has seen `count` requests (all in flight, none answered). */
async function sent(service: { requests: unknown[] }, count: number) {
  await vi.waitFor(() => expect(service.requests.length).toBeGreaterThanOrEqual(count));
}

beforeEach(() => {
  localStorage.clear();
  removeShell();
});

describe('request preparation', () => {
  it('joins the base URL, sends the bearer token and sets the time-out', async () => {
    const { useAppStore, api, service } = await setup();
    useAppStore.getState().login(user, 'abc', 'r');
    const response = await api.get('/api/posts');
    expect(response.data).toEqual({ path: `${BASE}/api/posts`, auth: 'Bearer abc' });
    expect(service.requests[0].timeout).toBe(15000);
  });

  it('passes a non-401 failure to the caller without a refresh', async () => {
    const { useAppStore, api, plain } = await setup();
    useAppStore.getState().login(user, 'abc', 'r');
    const error = await api.get('/boom').catch((e: unknown) => e);
    expect((error as AxiosError).response?.status).toBe(500);
    expect(plain.requests).toHaveLength(0);
    expect(useAppStore.getState().isAuthenticated).toBe(true);
  });
});

describe('token renewal', () => {
  it('renews once for three parallel 401s and re-sends the queued ones before the first', async () => {
    const { useAppStore, api, service, plain, releaseFailures } = await setup();
    useAppStore.getState().login(user, 'old', 'refresh-1');

    const calls = ['/api/a', '/api/b', '/api/c'].map((path) => api.get(path));
    await sent(service, 3);
    releaseFailures();
    const responses = await Promise.all(calls);

    const refreshes = plain.requests.filter((r) => r.url.endsWith('/api/auth/refresh'));
    expect(refreshes).toHaveLength(1);
    expect(refreshes[0]).toMatchObject({
      method: 'POST',
      url: `${BASE}/api/auth/refresh`,
      body: { refreshToken: 'refresh-1' },
      authorization: undefined,
    });
    const resent = service.requests.slice(3);
    expect(resent.map((r) => [r.url, r.authorization])).toEqual([
      [`${BASE}/api/b`, 'Bearer new'],
      [`${BASE}/api/c`, 'Bearer new'],
      [`${BASE}/api/a`, 'Bearer new'],
    ]);
    expect(responses.map((r) => r.data.path)).toEqual([
      `${BASE}/api/a`,
      `${BASE}/api/b`,
      `${BASE}/api/c`,
    ]);
    expect(useAppStore.getState()).toMatchObject({ token: 'new', refreshToken: 'refresh-2' });
  });

  it('settles every queued request with its own 401 and signs out when the refresh fails', async () => {
    const { useAppStore, api, service, plain, releaseFailures } = await setup({
      refreshReply: () => ({ status: 401, data: { error: 'refresh expired' } }),
    });
    useAppStore.getState().login(user, 'old', 'refresh-1');

    const calls = ['/api/a', '/api/b', '/api/c'].map((path) => api.get(path));
    await sent(service, 3);
    releaseFailures();
    const outcomes = await Promise.allSettled(calls);

    expect(outcomes.map((o) => o.status)).toEqual(['rejected', 'rejected', 'rejected']);
    const errors = outcomes.map((o) => (o as PromiseRejectedResult).reason as AxiosError);
    expect(errors.map((e) => e.response?.status)).toEqual([401, 401, 401]);
    expect(errors.map((e) => e.config?.url)).toEqual(['/api/a', '/api/b', '/api/c']);
    expect(service.requests).toHaveLength(3);
    expect(plain.requests.filter((r) => r.url.endsWith('/api/auth/refresh'))).toHaveLength(1);
    expect(useAppStore.getState()).toMatchObject({ isAuthenticated: false, token: null });
  });

  it('treats a refresh answer without a token as a failed refresh', async () => {
    const { useAppStore, api, service, releaseFailures } = await setup({
      refreshReply: () => ({ status: 200, data: { success: true } }),
    });
    useAppStore.getState().login(user, 'old', 'refresh-1');
    const call = api.get('/api/a');
    await sent(service, 1);
    releaseFailures();
    await expect(call).rejects.toMatchObject({ response: { status: 401 } });
    expect(useAppStore.getState().isAuthenticated).toBe(false);
  });

  it('passes a 401 on the re-sent request to the caller without a second refresh', async () => {
    const { useAppStore, api, plain, releaseFailures } = await setup();
    useAppStore.getState().login(user, 'old', 'refresh-1');
    releaseFailures();
    const error = await api.get('/always-401').catch((e: unknown) => e);
    expect((error as AxiosError).response?.data).toEqual({ error: 'still no' });
    expect(plain.requests.filter((r) => r.url.endsWith('/api/auth/refresh'))).toHaveLength(1);
    expect(useAppStore.getState().isAuthenticated).toBe(true);
  });

  it('signs out at once on a 401 without a refresh token', async () => {
    const { useAppStore, api, plain, releaseFailures } = await setup();
    useAppStore.getState().login(user, 'old');
    releaseFailures();
    await expect(api.get('/api/a')).rejects.toMatchObject({ response: { status: 401 } });
    expect(plain.requests).toHaveLength(0);
    expect(useAppStore.getState().isAuthenticated).toBe(false);
  });

  it('lets a REST request wait on a renewal the realtime connection started', async () => {
    const held = deferred<Reply>();
    const { useAppStore, api, service, plain, releaseFailures } = await setup({
      refreshReply: () => held.promise,
    });
    const { renewAccessToken } = await import('./httpClient');
    useAppStore.getState().login(user, 'old', 'refresh-1');
    const renewal = renewAccessToken();
    const call = api.get('/api/a');
    await sent(service, 1);
    releaseFailures();
    // The 401 is handled in microtasks: one macrotask later it waits in the queue.
    await new Promise((resolve) => setTimeout(resolve, 0));
    held.resolve({ status: 200, data: { token: 'new', refreshToken: 'refresh-2' } });
    expect(await renewal).toBe('new');
    expect((await call).data.auth).toBe('Bearer new');
    expect(plain.requests.filter((r) => r.url.endsWith('/api/auth/refresh'))).toHaveLength(1);
  });

  it('signs out when a failed renewal had a REST request waiting, not otherwise', async () => {
    const refused = {
      refreshReply: () => ({ status: 401, data: { error: 'invalid refresh token' } }),
    };
    let { useAppStore } = await setup(refused);
    let { renewAccessToken } = await import('./httpClient');
    useAppStore.getState().login(user, 'valid', 'refresh-1');
    expect(await renewAccessToken()).toBeNull();
    expect(useAppStore.getState().isAuthenticated).toBe(true);

    const second = await setup(refused);
    ({ useAppStore } = second);
    ({ renewAccessToken } = await import('./httpClient'));
    useAppStore.getState().login(user, 'old', 'refresh-1');
    const renewal = renewAccessToken();
    const call = second.api.get('/api/a');
    second.releaseFailures();
    await expect(call).rejects.toMatchObject({ response: { status: 401 } });
    expect(await renewal).toBeNull();
    expect(useAppStore.getState().isAuthenticated).toBe(false);
  });
});
