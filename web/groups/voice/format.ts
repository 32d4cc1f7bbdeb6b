/** Times and figures shown by the room view and the channel tree. */

const two = (n: number) => String(n).padStart(2, '0');

/** A tile's time in the room: "h:mm:ss" from one hour, else "mm:ss". */
export function tileDuration(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${two(m)}:${two(s)}`;
}

/** The tree's time in the room: "1s 05dk" from one hour, else "3dk 07sn". */
export function treeDuration(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${h}s ${two(m)}dk` : `${m}dk ${two(s)}sn`;
}

/** Ping colours: below 80 green, below 150 yellow, else red. */
export function pingColour(ping: number): 'green' | 'yellow' | 'red' {
  if (ping < 80) return 'green';
  if (ping < 150) return 'yellow';
  return 'red';
}

/** Loudness of time-domain samples (bytes centred on 128). */
export function rms(samples: ArrayLike<number>): number {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < samples.length; i++) {
    const v = (samples[i] - 128) / 128;
    sum += v * v;
  }
  return Math.sqrt(sum / samples.length);
}

export const SPEAKING_RMS = 0.035;

/** The loudest stream above the threshold, or none. */
export function loudest(levels: Record<string, number>): string | null {
  let best: string | null = null;
  let level = SPEAKING_RMS;
  for (const [id, value] of Object.entries(levels)) {
    if (value > level) {
      best = id;
      level = value;
    }
  }
  return best;
}
