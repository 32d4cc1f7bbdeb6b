import { installTestHooks } from './testHooks';

export {
  realtime,
  authenticatePayload,
  type RealtimeHandler,
  type Unsubscribe,
} from './connection';
export { useRealtimeLifecycle } from './useRealtimeLifecycle';
export { useRealtimeEvent } from './useRealtimeEvent';
export { reloadFriendLists, runBootstrap } from './bootstrap';

installTestHooks();
