/**
 * The calls the service knows of, in memory: one per pair of users. A ringing call ends by
 * acceptance, refusal, cancellation, the caller's connection dropping or the ring time; an
 * accepted call only by "end-call" (a dropped connection may come back, and the peer connection
 * does not need the service).
 */
export interface CallRecord {
  callerId: string;
  calleeId: string;
  /** The caller's connection that rang: "call-accepted" goes there alone. */
  callerSocketId: string;
  isVideoCall: boolean;
  state: 'ringing' | 'accepted';
  timer: NodeJS.Timeout | null;
}

function pairKey(a: string, b: string): string {
  return a < b ? `${a}:${b}` : `${b}:${a}`;
}

export class CallRegistry {
  private readonly calls = new Map<string, CallRecord>();

  /** The call between two users, whoever rang. */
  between(a: string, b: string): CallRecord | undefined {
    return this.calls.get(pairKey(a, b));
  }

  /** Whether the two users are the parties of an accepted call. */
  inAcceptedCall(a: string, b: string): boolean {
    return this.between(a, b)?.state === 'accepted';
  }

  /** Starts ringing; a call the pair still had is replaced. `onTimeout` runs once the ring time is over. */
  ring(
    call: Omit<CallRecord, 'state' | 'timer'>,
    ringMs: number,
    onTimeout: (call: CallRecord) => void,
  ): CallRecord {
    this.remove(call.callerId, call.calleeId);
    const record: CallRecord = { ...call, state: 'ringing', timer: null };
    record.timer = setTimeout(() => {
      if (this.between(call.callerId, call.calleeId) !== record) return;
      this.remove(call.callerId, call.calleeId);
      onTimeout(record);
    }, ringMs);
    // A pending ring must not keep a stopping service alive.
    record.timer.unref();
    this.calls.set(pairKey(call.callerId, call.calleeId), record);
    return record;
  }

  accept(call: CallRecord): void {
    if (call.timer) clearTimeout(call.timer);
    call.timer = null;
    call.state = 'accepted';
  }

  remove(a: string, b: string): CallRecord | undefined {
    const key = pairKey(a, b);
    const call = this.calls.get(key);
    if (!call) return undefined;
    if (call.timer) clearTimeout(call.timer);
    this.calls.delete(key);
    return call;
  }

  /** Ringing calls started from this connection. */
  ringingFrom(socketId: string): CallRecord[] {
    return [...this.calls.values()].filter(
      (call) => call.state === 'ringing' && call.callerSocketId === socketId,
    );
  }
}
