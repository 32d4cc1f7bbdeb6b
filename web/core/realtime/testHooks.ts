/**
 * End-to-end builds only: hands the store, the REST client and the connection to the test
 * driver. The define is false in every other build, so this code is dropped there.
 */
import { api } from '../api';
import { useAppStore } from '../store';
import { realtime } from './connection';

declare global {
  interface Window {
    __velmoraTest?: { store: typeof useAppStore; api: typeof api; realtime: typeof realtime };
  }
}

export function installTestHooks(): void {
  if (!__VELMORA_TEST_HOOKS__) return;
  window.__velmoraTest = { store: useAppStore, api, realtime };
}
