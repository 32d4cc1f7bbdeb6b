/**
 * What a realtime connection may send. Every event is checked here before any handler runs, so
 * a refused event costs a few comparisons and no look-up: a token bucket per kind (typing, call
 * starts, transfer offers, signalling bytes, room joins), held per user so that closing and
 * opening connections gives no fresh budget, and one over all events of the connection. A
 * refusal is told once per budget ("realtime-error", or the event's own refusing answer when it
 * has one); a connection that keeps sending refused events is closed.
 */
import { CALL_RELAY_EVENTS, VOICE_ROOM_EVENTS, VOICE_TARGETED_EVENTS, type RealtimeRefusalAck } from '@velmora/contract';
import { perService, type ServiceContext } from '../context';
import { RateLimiter } from '../http/rate-limit';
import type { RealtimeLimits } from '../settings';
import type { AppSocket } from './types';

export type BudgetKind = 'events' | 'typing' | 'calls' | 'offers' | 'signalBytes' | 'roomJoins';

export const RATE_LIMITED_TEXT = 'Çok hızlı gidiyorsunuz; biraz bekleyip yeniden deneyin.';
export const FLOODED_TEXT = 'Bağlantı çok fazla istek gönderdiği için kapatıldı.';
export const TOO_MANY_CONNECTIONS_TEXT = 'Bu hesabın açık bağlantısı çok fazla; en eskisi kapatıldı.';

/** A repeated typing or recording state within this time is merged into the one relayed before. */
const TYPING_REPEAT_MS = 2000;
/** Receivers remembered for merging; more are forgotten at once (a normal client has a few). */
const TYPING_MEMORY = 64;
/** Even a tiny relayed event costs this much of the signalling budget. */
const MIN_SIGNAL_COST = 256;
/** A payload walked further than this counts as at least this large. */
const MAX_MEASURED_NODES = 4096;

const P2P_SIGNALS = [
  'p2p:file-accept',
  'p2p:file-reject',
  'p2p:rtc-offer',
  'p2p:rtc-answer',
  'p2p:rtc-ice',
  'p2p:transfer-complete',
  'p2p:transfer-cancel',
  'p2p:chunk-request',
  'p2p:seed-available',
];

const KIND_OF = new Map<string, KindBudget>([
  ['userTyping', 'typing'],
  ['userRecording', 'typing'],
  ['initiate-call', 'calls'],
  ['p2p:file-offer', 'offers'],
  ['p2p:group-peers-request', 'offers'],
  ['voice-channel-join', 'roomJoins'],
  ['voice-move-user', 'roomJoins'],
  ['voice-force-disconnect', 'roomJoins'],
  ...[...CALL_RELAY_EVENTS, 'call-ping-update', ...VOICE_TARGETED_EVENTS, ...VOICE_ROOM_EVENTS, ...P2P_SIGNALS].map(
    (event) => [event, 'signalBytes'] as const,
  ),
]);

/**
 * How an acknowledged event answers a refusal, when its answer has a form of its own (a voice
 * join answers with its denial code). Registered by the feature that owns the event.
 */
export type RefusalForm = (socket: AppSocket, payload: unknown, ack: ((answer: unknown) => void) | undefined) => void;
const refusalForms = new Map<string, RefusalForm>();

export function registerRefusalForm(event: string, form: RefusalForm): void {
  refusalForms.set(event, form);
}

/** Roughly how many bytes a decoded payload carried: its texts and a little per other value. */
export function payloadSize(value: unknown): number {
  let size = 0;
  let nodes = 0;
  const stack: unknown[] = [value];
  while (stack.length > 0) {
    if (++nodes > MAX_MEASURED_NODES) return Math.max(size, MAX_MEASURED_NODES * 16);
    const item = stack.pop();
    if (typeof item === 'string') size += item.length;
    else if (Array.isArray(item)) {
      size += 2;
      for (const entry of item) stack.push(entry);
    } else if (item !== null && typeof item === 'object') {
      for (const [key, entry] of Object.entries(item)) {
        size += key.length + 2;
        stack.push(entry);
      }
    } else size += 8;
  }
  return size;
}

type KindBudget = Exclude<BudgetKind, 'events'>;

/** The setting that holds each kind's budget. */
const CAPACITY: Record<KindBudget, keyof RealtimeLimits> = {
  typing: 'typingPerMinute',
  calls: 'callsPerMinute',
  offers: 'offersPerMinute',
  signalBytes: 'signalBytesPerMinute',
  roomJoins: 'roomJoinsPerMinute',
};

/** The kinds' budgets of one service, per user. */
const userBudgets = perService(() => new Map<KindBudget, RateLimiter>());

const perMinute = (capacity: number) => new RateLimiter({ capacity, perSeconds: 60 });

/** Installs the budgets of one connection; runs before every other middleware and handler. */
export function installBudgets(socket: AppSocket, ctx: ServiceContext): void {
  const limits = ctx.settings.realtime;
  const kinds = userBudgets(ctx);
  const limiter = (kind: KindBudget) => {
    let found = kinds.get(kind);
    if (!found) kinds.set(kind, (found = perMinute(limits[CAPACITY[kind]])));
    return found;
  };
  // The connection's own: a limiter with a single key.
  const events = perMinute(limits.eventsPerMinute);
  const refusals = perMinute(limits.refusalsPerMinute);
  /** Budgets whose refusal the connection was told of and that admitted nothing since. */
  const told = new Set<BudgetKind>();
  const typing = new Map<string, { state: boolean; at: number }>();

  /** A typing or recording state the receiver was just told: merged, not relayed again. */
  const repeatsTyping = (event: string, payload: unknown): boolean => {
    if (payload === null || typeof payload !== 'object') return false;
    const { receiverId, isTyping, isRecording } = payload as Record<string, unknown>;
    const state = event === 'userTyping' ? isTyping : isRecording;
    if (typeof receiverId !== 'string' || typeof state !== 'boolean') return false;
    const key = `${event}\u0000${receiverId}`;
    const now = Date.now();
    const last = typing.get(key);
    if (last && last.state === state && now - last.at < TYPING_REPEAT_MS) return true;
    if (typing.size >= TYPING_MEMORY) typing.clear();
    typing.set(key, { state, at: now });
    return false;
  };

  /** Spends the cost when the limiter holds it; otherwise how long until it would, in ms. */
  const spend = (rate: RateLimiter, key: string, cost: number): number => {
    const wait = rate.wait(key, cost);
    if (wait === 0) rate.take(key, cost);
    return wait;
  };

  const refuse = (kind: BudgetKind, wait: number, event: string, payload: unknown, ack: ((answer: unknown) => void) | undefined) => {
    if (spend(refusals, '', 1) > 0) {
      socket.emit('realtime-error', { code: 'FLOODED', message: FLOODED_TEXT });
      socket.disconnect(true);
      return;
    }
    const form = refusalForms.get(event);
    if (form) form(socket, payload, ack);
    else if (ack) {
      const answer: RealtimeRefusalAck = {
        success: false,
        ok: false,
        code: 'RATE_LIMITED',
        message: RATE_LIMITED_TEXT,
        error: RATE_LIMITED_TEXT,
      };
      ack(answer);
    }
    if (told.has(kind)) return;
    told.add(kind);
    socket.emit('realtime-error', {
      code: 'RATE_LIMITED',
      message: RATE_LIMITED_TEXT,
      event,
      retryAfterSeconds: Math.max(1, Math.ceil(wait / 1000)),
    });
  };

  socket.use((packet, next) => {
    const [event, payload] = packet as unknown[] as [string, unknown];
    const last = packet[packet.length - 1];
    const ack = packet.length > 1 && typeof last === 'function' ? (last as (answer: unknown) => void) : undefined;
    const eventsWait = spend(events, '', 1);
    if (eventsWait > 0) return refuse('events', eventsWait, event, payload, ack);
    told.delete('events');
    const kind = KIND_OF.get(event);
    const userId = socket.data.userId;
    // Events of an unauthenticated connection go no further than the session's check.
    if (kind === undefined || !userId) return next();
    if (kind === 'typing' && repeatsTyping(event, payload)) return;
    const cost = kind === 'signalBytes' ? Math.max(MIN_SIGNAL_COST, payloadSize(payload)) : 1;
    const wait = spend(limiter(kind), userId, cost);
    if (wait > 0) {
      // A refused typing change must be sent again, not merged away.
      if (kind === 'typing') typing.clear();
      return refuse(kind, wait, event, payload, ack);
    }
    told.delete(kind);
    next();
  });
}
