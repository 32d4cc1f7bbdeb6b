// Saving a received file through "p2p:save-file" in the real host, as the web interface does
// it: the page reads the file as a data URL and passes the Base64 text to the bridge. The save
// dialog is answered on the display. Measures the time until the dialog (the content has
// travelled and been decoded), the time to write it, the host's peak resident memory during
// the save (VmHWM after a reset), and how the window kept up meanwhile: the longest gap between
// animation frames of the page and the slowest bridge round trip. Writes JSON to the path given.
//   BENCH_SAVE_MB   file size in MiB (default 200)
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";

import { Display } from "../tests/lib/display.js";
import { Host } from "../tests/lib/host.js";
import { memoryKb, resetPeak } from "../tests/lib/processes.js";
import { privateDir, waitFor } from "../tests/lib/util.js";

const mib = Number(process.env.BENCH_SAVE_MB || 200);
if (!Number.isInteger(mib) || mib < 1)
  throw new Error(`BENCH_SAVE_MB must be a positive whole number`);
const size = mib * 1024 * 1024;
const outFile = process.argv[2];
if (!outFile) throw new Error("usage: node save_file.mjs OUT.json");

// Byte i of the file: (i * 131 + (i >> 9)) & 255, made the same way in the page and here.
function expectedDigest() {
  const hash = createHash("sha256");
  const chunk = Buffer.alloc(1 << 20);
  for (let start = 0; start < size; start += chunk.length) {
    for (let j = 0; j < chunk.length; j++) {
      const i = start + j;
      chunk[j] = (i * 131 + Math.floor(i / 512)) & 255;
    }
    hash.update(chunk.subarray(0, Math.min(chunk.length, size - start)));
  }
  return hash.digest("hex");
}

async function fileDigest(file) {
  const hash = createHash("sha256");
  for await (const piece of fs.createReadStream(file)) hash.update(piece);
  return hash.digest("hex");
}

const display = await Display.start({ windowManager: true });
const saved = privateDir("bench-saved");
const host = await Host.start({
  display,
  env: { TMPDIR: privateDir("bench-tmp") },
});
try {
  // The file and its Base64 text are made before anything is measured.
  await host.session.evaluate(`(async () => {
    const bytes = new Uint8Array(${size});
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 131 + Math.floor(i / 512)) & 255;
    const url = await new Promise((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.readAsDataURL(new Blob([bytes]));
    });
    window.__bench = { base64: url.slice(url.indexOf(',') + 1) };
  })()`);
  const before = memoryKb(host.pid);
  resetPeak(host.pid);

  const started = Date.now();
  await host.session.evaluate(`(() => {
    const b = window.__bench;
    const ipc = window.__OSTRA_INTERNALS__;
    Object.assign(b, { reply: null, frames: 0, longestFrameGap: 0, pings: 0, slowestPing: 0 });
    let last = performance.now();
    const frame = (now) => {
      b.longestFrameGap = Math.max(b.longestFrameGap, now - last);
      last = now;
      b.frames += 1;
      if (!b.reply) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    (async () => {
      while (!b.reply) {
        const t = performance.now();
        await ipc.invoke('ipc_invoke', { channel: 'app:version', args: [] });
        b.slowestPing = Math.max(b.slowestPing, performance.now() - t);
        b.pings += 1;
        await new Promise((r) => setTimeout(r, 20));
      }
    })();
    ipc.invoke('ipc_invoke', { channel: 'p2p:save-file', args: [{ fileName: 'bench.bin', base64: b.base64, mimeType: 'application/octet-stream' }] })
      .then((v) => (b.reply = { ok: true, value: v }), (e) => (b.reply = { ok: false, error: String(e) }));
  })()`);

  await display.saveDialogOf(host.pid, 600000);
  const dialogAt = Date.now();
  const duringUpload = await host.session.evaluate(
    "({ frames: window.__bench.frames, longestFrameGap: window.__bench.longestFrameGap, pings: window.__bench.pings, slowestPing: window.__bench.slowestPing })",
  );
  const target = path.join(saved, "bench.bin");
  await display.answerSaveDialog(host.pid, target);
  const answeredAt = Date.now();
  const reply = await waitFor(
    () => host.session.evaluate("window.__bench.reply"),
    { what: "the save", timeoutMs: 600000 },
  );
  const doneAt = Date.now();
  if (!reply.ok || reply.value?.ok !== true)
    throw new Error(`the save failed: ${JSON.stringify(reply)}`);
  const after = memoryKb(host.pid);
  const whole =
    (await fileDigest(target)) === expectedDigest() &&
    fs.statSync(target).size === size;

  const result = {
    fileMiB: mib,
    uploadAndDecodeMs: dialogAt - started,
    writeMs: doneAt - answeredAt,
    hostRssBeforeMiB: before.rss / 1024,
    hostPeakRssMiB: after.peak / 1024,
    peakOverFileSize: after.peak / 1024 / mib,
    longestFrameGapMs: duringUpload.longestFrameGap,
    framesDuringUpload: duringUpload.frames,
    slowestBridgeRoundTripMs: duringUpload.slowestPing,
    bridgeCallsDuringUpload: duringUpload.pings,
    savedWhole: whole,
  };
  console.error(
    `save ${mib} MiB: ${(result.uploadAndDecodeMs / 1000).toFixed(1)} s to the dialog, ${(result.writeMs / 1000).toFixed(1)} s to write; ` +
      `host peak RSS ${result.hostPeakRssMiB.toFixed(0)} MiB (${result.peakOverFileSize.toFixed(2)}× the file, ${result.hostRssBeforeMiB.toFixed(0)} MiB before); ` +
      `longest frame gap ${result.longestFrameGapMs.toFixed(0)} ms, slowest bridge call ${result.slowestBridgeRoundTripMs.toFixed(0)} ms; saved whole: ${whole}`,
  );
  fs.writeFileSync(outFile, JSON.stringify(result, null, 2));
} finally {
  await host.stop();
  display.stop();
  fs.rmSync(saved, { recursive: true, force: true });
}
