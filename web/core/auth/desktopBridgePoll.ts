/**
 * Waits for a sign-in completed in the system browser: the service parks the session under a
 * bridge id until this poll collects it.
 */
import type { UserRecord } from '../types';

const TICK_MS = 1000;
const LIFETIME_MS = 300_000;

export type BridgeLoginCallback = (
  user: UserRecord,
  token: string,
  refreshToken: string | undefined,
) => void;

interface RunningPoll {
  tickTimer: ReturnType<typeof setInterval>;
  stopTimer: ReturnType<typeof setTimeout>;
}

let running: RunningPoll | null = null;

export function stopDesktopBridgePoll(): void {
  if (!running) return;
  clearInterval(running.tickTimer);
  clearTimeout(running.stopTimer);
  running = null;
}

export function startDesktopBridgePoll(
  bridgeId: string,
  baseUrl: string,
  onSuccess: BridgeLoginCallback,
): void {
  stopDesktopBridgePoll();
  const base = baseUrl.replace(/\/+$/, '');
  const url = `${base}/api/auth/desktop-bridge/poll?bridgeId=${encodeURIComponent(bridgeId)}`;
  const startedAt = Date.now();
  let busy = false;
  let poll: RunningPoll | null = null;

  const tick = async (): Promise<void> => {
    if (busy || running !== poll) return;
    if (Date.now() - startedAt > LIFETIME_MS) {
      stopDesktopBridgePoll();
      return;
    }
    busy = true;
    try {
      const response = await fetch(url, { cache: 'no-store' });
      if (!response.ok) return;
      const body: unknown = await response.json();
      if (running !== poll || typeof body !== 'object' || body === null) return;
      const { ok, token, user, refreshToken } = body as Record<string, unknown>;
      if (ok !== true || typeof token !== 'string' || !token) return;
      if (typeof user !== 'object' || user === null) return;
      stopDesktopBridgePoll();
      const record = user as UserRecord;
      const id = record._id ?? record.id;
      if (id === undefined || id === null || id === '') return;
      onSuccess(
        { ...record, _id: String(id) },
        token,
        typeof refreshToken === 'string' && refreshToken ? refreshToken : undefined,
      );
    } catch {
      // Network and parse errors: try again on the next tick.
    } finally {
      busy = false;
    }
  };

  poll = {
    tickTimer: setInterval(() => void tick(), TICK_MS),
    stopTimer: setTimeout(stopDesktopBridgePoll, LIFETIME_MS),
  };
  running = poll;
  void tick();
}
