import type { ServerEventName } from '@velmora/contract';
import { useEffect, useRef } from 'react';
import { realtime, type RealtimeHandler } from './connection';

/** Subscribes a screen to an event while it is mounted; the latest handler is always called. */
export function useRealtimeEvent<E extends ServerEventName>(
  event: E,
  handler: RealtimeHandler<E>,
): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => realtime.on(event, (payload) => latest.current(payload)), [event]);
}
