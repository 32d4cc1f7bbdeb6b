// Draws the Velmora logo (a rounded blue tile with a white "V") into public/logo.png.
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { encodePng } from './png.mjs';

const SIZE = 256;
const SAMPLES = 4; // per axis, for anti-aliased edges
const RADIUS = 56;
const STROKE = 30;
const V_POINTS = [
  [78, 80],
  [128, 182],
  [178, 80],
];

function insideRoundedSquare(x, y) {
  const cx = Math.min(Math.max(x, RADIUS), SIZE - RADIUS);
  const cy = Math.min(Math.max(y, RADIUS), SIZE - RADIUS);
  return (x - cx) ** 2 + (y - cy) ** 2 <= RADIUS ** 2;
}

function distanceToSegment(px, py, [ax, ay], [bx, by]) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

function onV(x, y) {
  return (
    distanceToSegment(x, y, V_POINTS[0], V_POINTS[1]) <= STROKE / 2 ||
    distanceToSegment(x, y, V_POINTS[1], V_POINTS[2]) <= STROKE / 2
  );
}

function tileColour(x, y) {
  // Diagonal gradient from #2563EB to #4F46E5.
  const t = (x + y) / (2 * SIZE);
  return [0x25 + t * (0x4f - 0x25), 0x63 + t * (0x46 - 0x63), 0xeb + t * (0xe5 - 0xeb)];
}

const pixels = new Uint8Array(SIZE * SIZE * 4);
for (let y = 0; y < SIZE; y++) {
  for (let x = 0; x < SIZE; x++) {
    let tile = 0;
    let mark = 0;
    for (let sy = 0; sy < SAMPLES; sy++) {
      for (let sx = 0; sx < SAMPLES; sx++) {
        const px = x + (sx + 0.5) / SAMPLES;
        const py = y + (sy + 0.5) / SAMPLES;
        if (!insideRoundedSquare(px, py)) continue;
        tile++;
        if (onV(px, py)) mark++;
      }
    }
    const n = SAMPLES * SAMPLES;
    const base = tileColour(x, y);
    const w = tile ? mark / tile : 0;
    const i = (y * SIZE + x) * 4;
    for (let c = 0; c < 3; c++) pixels[i + c] = Math.round(base[c] * (1 - w) + 255 * w);
    pixels[i + 3] = Math.round((255 * tile) / n);
  }
}

const out = fileURLToPath(new URL('../public/logo.png', import.meta.url));
writeFileSync(out, encodePng(SIZE, SIZE, pixels));
console.log(`wrote ${out}`);
