/**
 * Test builds only: two media sessions in one page, caller "a" and callee "b", joined through a
 * relay the test scripts: it passes, holds, releases, repeats or shuffles the signalling
 * messages, and answers pings as the service would. `window.__relay` is the test's handle.
 */
import type { ClientEventName, ServerEventName } from '@velmora/contract';
import type { ActiveCall } from '../types';
import { MediaSession, type MediaEnvironment, type SignalingLink } from '../media/session';

type Side = 'a' | 'b';
const ID: Record<Side, string> = { a: 'a'.repeat(24), b: 'b'.repeat(24) };
const other = (side: Side): Side => (side === 'a' ? 'b' : 'a');

interface Message {
  event: string;
  payload: unknown;
}

type Mode = 'pass' | 'hold' | 'shuffle';

/** A small seeded generator, so a failing shuffle can be named by its seed. */
function seeded(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

class Relay {
  mode: Mode = 'pass';
  private random = seeded(1);
  /** Messages on their way to each side. */
  readonly queues: Record<Side, Message[]> = { a: [], b: [] };
  private readonly handlers: Record<Side, Map<string, Set<(payload: unknown) => void>>> = {
    a: new Map(),
    b: new Map(),
  };
  private flushing = false;

  setMode(mode: Mode, seed = 1): void {
    this.mode = mode;
    this.random = seeded(seed);
    if (mode !== 'hold') this.schedule();
  }

  link(side: Side): SignalingLink {
    return {
      emit: (event: ClientEventName, ...args: unknown[]) => {
        const payload = (args[0] ?? {}) as Record<string, unknown>;
        if (event === 'ping-request') {
          setTimeout(() => this.deliver(side, { event: 'pong-response', payload }), 1);
          return;
        }
        // As the service does: the sender is the connection's user.
        this.queues[other(side)].push({ event, payload: { ...payload, from: ID[side] } });
        this.schedule();
      },
      on: (event: ServerEventName, handler: (payload: never) => void) => {
        const map = this.handlers[side];
        if (!map.has(event)) map.set(event, new Set());
        map.get(event)!.add(handler as (payload: unknown) => void);
        return () => void map.get(event)?.delete(handler as (payload: unknown) => void);
      },
    };
  }

  private deliver(to: Side, message: Message): void {
    // A copy, as if it had crossed the wire.
    const payload = JSON.parse(JSON.stringify(message.payload));
    for (const handler of [...(this.handlers[to].get(message.event) ?? [])]) handler(payload);
  }

  private schedule(): void {
    if (this.mode === 'hold' || this.flushing) return;
    this.flushing = true;
    const delay = this.mode === 'shuffle' ? Math.floor(this.random() * 15) : 0;
    setTimeout(() => {
      this.flushing = false;
      if (this.mode === 'hold') return;
      for (const side of ['a', 'b'] as const) {
        let batch = this.queues[side].splice(0);
        if (this.mode === 'shuffle') batch = this.shuffled(batch);
        for (const message of batch) this.deliver(side, message);
      }
    }, delay);
  }

  /** Reordered, with about a third of the messages delivered twice. */
  private shuffled(batch: Message[]): Message[] {
    const out = batch.flatMap((m) => (this.random() < 0.3 ? [m, m] : [m]));
    for (let i = out.length - 1; i > 0; i--) {
      const j = Math.floor(this.random() * (i + 1));
      [out[i], out[j]] = [out[j], out[i]];
    }
    return out;
  }

  /** Delivers the first `count` held messages to `side` that match `events` (all when absent). */
  release(side: Side, events?: string[], { count = Infinity, times = 1 } = {}): number {
    const queue = this.queues[side];
    let released = 0;
    for (let i = 0; i < queue.length && released < count;) {
      if (events && !events.includes(queue[i].event)) {
        i++;
        continue;
      }
      const [message] = queue.splice(i, 1);
      for (let n = 0; n < times; n++) this.deliver(side, message);
      released++;
    }
    return released;
  }

  held(side: Side): string[] {
    return this.queues[side].map((m) => m.event);
  }
}

/** A screen made of a canvas, so each side can share one without a capture picker. */
function canvasScreen(label: string): MediaStream {
  const canvas = document.createElement('canvas');
  canvas.width = 640;
  canvas.height = 360;
  const context = canvas.getContext('2d')!;
  let frame = 0;
  const paint = () => {
    frame++;
    context.fillStyle = `hsl(${frame % 360}, 60%, 40%)`;
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.fillStyle = '#fff';
    context.fillText(`${label} ${frame}`, 20, 40);
  };
  paint();
  setInterval(paint, 66);
  return canvas.captureStream(15);
}

function environment(side: Side): MediaEnvironment {
  return {
    getUserMedia: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
    createPeerConnection: (config) => new RTCPeerConnection(config),
    iceConfig: async () => ({
      iceServers: [],
      bundlePolicy: 'max-bundle',
      rtcpMuxPolicy: 'require',
    }),
    preferences: () => ({
      micEnabled: true,
      cameraEnabled: true,
      selectedMicDeviceId: null,
      selectedCameraDeviceId: null,
    }),
    invokeHost: async (channel) =>
      channel === 'screen:get-sources' ? [{ id: `screen-${side}` }] : null,
    captureScreen: async () => canvasScreen(side),
  };
}

const relay = new Relay();
const sessions = {} as Record<Side, MediaSession>;
const ended: Record<Side, boolean> = { a: false, b: false };
for (const side of ['a', 'b'] as const) {
  const call: ActiveCall = {
    isCaller: side === 'a',
    remoteUserId: ID[other(side)],
    remoteName: side === 'a' ? 'Bora' : 'Ayla',
    isVideoCall: true,
  };
  sessions[side] = new MediaSession(
    call,
    ID[side],
    relay.link(side),
    environment(side),
    () => (ended[side] = true),
    `relay:${side}`,
  );
}

declare global {
  interface Window {
    __relay?: unknown;
  }
}

window.__relay = {
  setMode: (mode: Mode, seed?: number) => relay.setMode(mode, seed),
  start: (side: Side) => sessions[side].start(),
  share: (side: Side) => sessions[side].startScreenShare(),
  release: (side: Side, events?: string[], options?: { count?: number; times?: number }) =>
    relay.release(side, events, options),
  held: (side: Side) => relay.held(side),
  view: (side: Side) => {
    const v = sessions[side].view;
    return {
      status: v.status,
      sharing: v.sharing,
      remoteScreen: v.remoteScreenStream !== null,
      ended: ended[side],
    };
  },
};
document.title = 'ready';
