import { installTestHooks } from './testHooks';

export {
  realtime,
  authenticatePayload,
  type ConnectionChange,
  type RealtimeHandler,
  type Unsubscribe,
} from './connection';
export { useRealtimeLifecycle } from './useRealtimeLifecycle';
export { useRealtimeEvent } from './useRealtimeEvent';
export { useRealtimeConnection } from './useRealtimeConnection';
export { runBootstrap } from './bootstrap';
export { registerRealtimeFeature, type RealtimeFeature } from './features';
export { RecentIds, REPEAT_WINDOW_MS, pageVisible } from './recentIds';
export { exposeStoreForTests } from './testHooks';

installTestHooks();
