import { useEffect, useRef } from 'react';
import { realtime, type RealtimeHandler } from './connection';

/** Subscribes a screen to an event while it is mounted; the latest handler is always called. */
export function useRealtimeEvent(event: string, handler: RealtimeHandler): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => realtime.on(event, (...args) => latest.current(...args)), [event]);
}
