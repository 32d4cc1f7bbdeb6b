// Synthesises the interface sounds into public/sounds: short sine tones with soft envelopes.
// WAV files are 16-bit mono PCM; the notification and ring tones are MP3.
import { mkdirSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { Mp3Encoder } from '@breezystack/lamejs';

const RATE = 22050;
const MP3_KBPS = 48;
const outDir = fileURLToPath(new URL('../public/sounds/', import.meta.url));

/**
 * One note: frequency (Hz), start and length (s), peak level, an optional glide to another
 * frequency and a decay time constant (s).
 */
function render(totalSeconds, notes) {
  const samples = new Float32Array(Math.round(totalSeconds * RATE));
  for (const { freq, to = freq, start, length, level = 0.5, decay = length / 3 } of notes) {
    const first = Math.round(start * RATE);
    const count = Math.round(length * RATE);
    let phase = 0;
    for (let i = 0; i < count && first + i < samples.length; i++) {
      const t = i / RATE;
      const f = freq + (to - freq) * (i / count);
      phase += (2 * Math.PI * f) / RATE;
      const attack = Math.min(1, t / 0.006);
      const release = Math.min(1, (length - t) / 0.02);
      const envelope = attack * release * Math.exp(-t / decay);
      const tone = Math.sin(phase) + 0.25 * Math.sin(2 * phase) + 0.08 * Math.sin(3 * phase);
      samples[first + i] += (level * envelope * tone) / 1.33;
    }
  }
  return samples;
}

function toPcm16(samples) {
  const pcm = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) {
    pcm[i] = Math.round(Math.max(-1, Math.min(1, samples[i])) * 32767);
  }
  return pcm;
}

function wav(samples) {
  const pcm = toPcm16(samples);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(36 + pcm.byteLength, 4);
  header.write('WAVEfmt ', 8, 'ascii');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(RATE * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36, 'ascii');
  header.writeUInt32LE(pcm.byteLength, 40);
  return Buffer.concat([header, Buffer.from(pcm.buffer)]);
}

function mp3(samples) {
  const encoder = new Mp3Encoder(1, RATE, MP3_KBPS);
  const pcm = toPcm16(samples);
  const parts = [];
  const block = 1152;
  for (let i = 0; i < pcm.length; i += block) {
    const encoded = encoder.encodeBuffer(pcm.subarray(i, i + block));
    if (encoded.length) parts.push(Buffer.from(encoded));
  }
  const tail = encoder.flush();
  if (tail.length) parts.push(Buffer.from(tail));
  return Buffer.concat(parts);
}

const blip = (freq, start, length = 0.11, extra = {}) => ({ freq, start, length, ...extra });

const sounds = {
  'notification.mp3': () =>
    mp3(render(0.6, [blip(988, 0, 0.22, { level: 0.55 }), blip(1319, 0.12, 0.45, { level: 0.5 })])),
  // Incoming call: an ascending figure twice, then a pause; played in a loop.
  'ring.mp3': () =>
    mp3(
      render(
        2.4,
        [0, 0.5].flatMap((offset) => [
          blip(659, offset, 0.22, { level: 0.5 }),
          blip(831, offset + 0.12, 0.22, { level: 0.5 }),
          blip(988, offset + 0.24, 0.35, { level: 0.5 }),
        ]),
      ),
    ),
  // Outgoing call: a soft dual tone, one second on and two off; played in a loop.
  'outgoing-ring.mp3': () =>
    mp3(
      render(3, [
        { freq: 440, start: 0, length: 1, level: 0.28, decay: 4 },
        { freq: 480, start: 0, length: 1, level: 0.28, decay: 4 },
      ]),
    ),
  // Speaker test of the settings page: a steady 440 Hz tone with a short gap, played in a loop.
  'test-tone.mp3': () =>
    mp3(render(1.2, [{ freq: 440, start: 0, length: 1, level: 0.45, decay: 30 }])),
  'voice-join.wav': () => wav(render(0.3, [blip(523, 0, 0.14), blip(784, 0.1, 0.2)])),
  'voice-leave.wav': () => wav(render(0.3, [blip(784, 0, 0.14), blip(523, 0.1, 0.2)])),
  'voice-move.wav': () =>
    wav(render(0.32, [blip(659, 0, 0.1), blip(880, 0.08, 0.1), blip(659, 0.16, 0.16)])),
  'voice-mute.wav': () => wav(render(0.16, [blip(620, 0, 0.15, { to: 440 })])),
  'voice-unmute.wav': () => wav(render(0.16, [blip(440, 0, 0.15, { to: 620 })])),
  'voice-deafen.wav': () => wav(render(0.26, [blip(494, 0, 0.12), blip(392, 0.11, 0.15)])),
  'voice-undeafen.wav': () => wav(render(0.26, [blip(392, 0, 0.12), blip(494, 0.11, 0.15)])),
};

mkdirSync(outDir, { recursive: true });
for (const [name, make] of Object.entries(sounds)) {
  const bytes = make();
  writeFileSync(`${outDir}${name}`, bytes);
  console.log(`${name}: ${bytes.length} bytes`);
}
