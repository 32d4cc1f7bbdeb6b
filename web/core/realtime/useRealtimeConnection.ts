import { useSyncExternalStore } from 'react';
import { realtime } from './connection';

/** The identity of the current realtime connection, or null while there is none. */
export function useRealtimeConnection(): number | null {
  const id = useSyncExternalStore(
    (changed) => realtime.watch(changed),
    () => realtime.connectionId(),
  );
  return id === 0 ? null : id;
}
