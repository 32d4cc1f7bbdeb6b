/**
 * The shared REST client: service base URL, bearer token, and one transparent renewal of an
 * expired access token. Parallel 401s share a single refresh call; the others wait in a queue.
 */
import axios, { AxiosError, type AxiosResponse, type InternalAxiosRequestConfig } from 'axios';
import type { RefreshAnswer, RefreshRequest } from '@velmora/contract';
import { useAppStore } from '../store';
import { wire } from '../wire';
import { plainHttp, trimTrailingSlash } from './plainHttp';

export const REQUEST_TIMEOUT_MS = 15_000;

declare module 'axios' {
  interface AxiosRequestConfig {
    /**
     * A sign-in request (password, registration, Google): its 401 means wrong credentials, not
     * an expired session, so it is neither renewed nor answered with a sign-out (which would also
     * stop a browser or QR sign-in still waiting).
     */
    signIn?: boolean;
  }
}

interface RetriableConfig extends InternalAxiosRequestConfig {
  _retry?: boolean;
}

interface Waiter {
  resend: (token: string) => void;
  fail: () => void;
  /** A REST request waits on this renewal: a failed renewal signs out. */
  signOutOnFailure: boolean;
}

export const api = axios.create({ timeout: REQUEST_TIMEOUT_MS });

let refreshInFlight = false;
let waiting: Waiter[] = [];

function bearer(config: InternalAxiosRequestConfig, token: string): void {
  config.headers.set('Authorization', `Bearer ${token}`);
}

api.interceptors.request.use((config) => {
  const { apiBaseUrl, token } = useAppStore.getState();
  if (!config.baseURL) config.baseURL = trimTrailingSlash(apiBaseUrl);
  if (token) bearer(config, token);
  return config;
});

function drainQueue(): Waiter[] {
  const drained = waiting;
  waiting = [];
  return drained;
}

/**
 * The one refresh call. The service spends a refresh token on first use and treats a second use
 * as a replay that ends the session, so every renewal (REST 401s, the realtime connection) goes
 * through here and at most one is ever in flight. Resolves with the new access token; rejects
 * when the refresh failed, after settling the queue.
 */
async function refreshOnce(refreshToken: string, signOutOnFailure: boolean): Promise<string> {
  refreshInFlight = true;
  const { apiBaseUrl } = useAppStore.getState();
  let token: string;
  try {
    const request: RefreshRequest = { refreshToken };
    const response = await plainHttp.post(
      `${trimTrailingSlash(apiBaseUrl)}/api/auth/refresh`,
      request,
    );
    const fresh = wire<RefreshAnswer>(response.data);
    if (typeof fresh.token !== 'string' || !fresh.token) throw new Error('refresh without token');
    token = fresh.token;
    useAppStore.getState().setToken(token);
    if (typeof fresh.refreshToken === 'string' && fresh.refreshToken) {
      useAppStore.getState().setRefreshToken(fresh.refreshToken);
    }
  } catch (failure) {
    refreshInFlight = false;
    // Every waiting request settles with its own 401; none is left pending.
    const drained = drainQueue();
    for (const waiter of drained) waiter.fail();
    if (signOutOnFailure || drained.some((waiter) => waiter.signOutOnFailure)) {
      useAppStore.getState().logout();
    }
    throw failure;
  }
  const released = drainQueue();
  for (const waiter of released) waiter.resend(token);
  refreshInFlight = false;
  return token;
}

/**
 * Renews the access token for callers outside the REST client (the realtime connection): joins
 * a renewal already in flight, else starts one. Resolves with the new token, or null without a
 * refresh token or when the renewal failed; such a failure does not sign out by itself.
 */
export function renewAccessToken(): Promise<string | null> {
  const { refreshToken } = useAppStore.getState();
  if (!refreshToken) return Promise.resolve(null);
  if (refreshInFlight) {
    return new Promise((resolve) => {
      waiting.push({ resend: resolve, fail: () => resolve(null), signOutOnFailure: false });
    });
  }
  return refreshOnce(refreshToken, false).catch(() => null);
}

async function renewAndRetry(error: AxiosError): Promise<AxiosResponse> {
  const config = error.config as RetriableConfig | undefined;
  if (error.response?.status !== 401 || !config || config._retry || config.signIn) throw error;

  const { refreshToken } = useAppStore.getState();
  if (!refreshToken) {
    useAppStore.getState().logout();
    throw error;
  }

  if (refreshInFlight) {
    return new Promise<AxiosResponse>((resolve, reject) => {
      waiting.push({
        resend: (token) => {
          bearer(config, token);
          resolve(api.request(config));
        },
        fail: () => reject(error),
        signOutOnFailure: true,
      });
    });
  }

  config._retry = true;
  let token: string;
  try {
    token = await refreshOnce(refreshToken, true);
  } catch {
    throw error;
  }
  bearer(config, token);
  return api.request(config);
}

api.interceptors.response.use(undefined, (error: unknown) => {
  if (!axios.isAxiosError(error)) return Promise.reject(error);
  return renewAndRetry(error);
});

/** Status and service error text of a failed request, for screens that show them. */
export function errorStatus(error: unknown): number | undefined {
  return axios.isAxiosError(error) ? error.response?.status : undefined;
}

export function serviceErrorText(error: unknown): string | undefined {
  if (!axios.isAxiosError(error)) return undefined;
  const body: unknown = error.response?.data;
  if (typeof body !== 'object' || body === null) return undefined;
  const { error: text, message } = body as Record<string, unknown>;
  if (typeof text === 'string' && text) return text;
  if (typeof message === 'string' && message) return message;
  return undefined;
}

/** Test hook: forget a refresh left in flight by an aborted test. */
export function resetRefreshState(): void {
  refreshInFlight = false;
  waiting = [];
}
