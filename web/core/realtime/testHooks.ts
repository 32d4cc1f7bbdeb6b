/**
 * End-to-end builds only: hands the stores, the REST client and the connection to the test
 * driver. The define is false in every other build, so this code is dropped there.
 */
import { api } from '../api';
import { useAppStore } from '../store';
import { realtime } from './connection';

interface TestHooks {
  store: typeof useAppStore;
  api: typeof api;
  realtime: typeof realtime;
  /** The features' own stores, by feature name. */
  stores: Record<string, unknown>;
}

declare global {
  interface Window {
    __velmoraTest?: TestHooks;
  }
}

export function installTestHooks(): void {
  if (!__VELMORA_TEST_HOOKS__) return;
  window.__velmoraTest = { store: useAppStore, api, realtime, stores: {} };
}

/** Lets the test driver read a feature's store (end-to-end builds only). */
export function exposeStoreForTests(feature: string, store: unknown): void {
  if (!__VELMORA_TEST_HOOKS__ || !window.__velmoraTest) return;
  window.__velmoraTest.stores[feature] = store;
}
