/**
 * Steps of the peer-to-peer tests: users whose host stand-in keeps what "p2p:save-file" is
 * handed (and says it saved it), scripts that tamper with the sender's data channel, and a raw
 * realtime client for what no honest page sends.
 */
import { createHash } from 'node:crypto';
import { createRequire } from 'node:module';
import path from 'node:path';
import { UI_TIMEOUT_MS } from './harness.js';
import { serviceDir } from './paths.js';
import { dismissToasts, openApp, signInViaUi, waitForMainLayout, waitForStore, watchRealtime } from './ui.js';

/** A host stand-in: token storage like the host's, and "p2p:save-file" payloads kept in `window.__e2eSaved`. */
export function savingHostScript() {
  const saved = [];
  window.__e2eSaved = saved;
  const PREFIX = 'e2e-protected:';
  window.__OSTRA_INTERNALS__ = {
    invoke: async (command, args) => {
      if (command !== 'ipc_invoke') throw new Error(`unsupported command: ${command}`);
      const [value] = args.args ?? [];
      switch (args.channel) {
        case 'safe-storage:encrypt':
          return PREFIX + btoa(unescape(encodeURIComponent(String(value))));
        case 'safe-storage:decrypt':
          return decodeURIComponent(escape(atob(String(value).slice(PREFIX.length))));
        case 'p2p:save-file':
          saved.push(value);
          return { ok: true };
        default:
          return null;
      }
    },
    listen: async () => () => undefined,
  };
}

/** The sender's first binary message leaves with its first byte flipped (same length). */
export function flipFirstChunkByteScript() {
  const send = RTCDataChannel.prototype.send;
  let flipped = false;
  RTCDataChannel.prototype.send = function (data) {
    if (!flipped && data instanceof ArrayBuffer && data.byteLength > 0) {
      flipped = true;
      const copy = new Uint8Array(data.slice(0));
      copy[0] ^= 0xff;
      return send.call(this, copy.buffer);
    }
    return send.call(this, data);
  };
}

/** The sender's "meta" message claims another file size than its offer did. */
export function rewriteMetaScript() {
  const send = RTCDataChannel.prototype.send;
  RTCDataChannel.prototype.send = function (data) {
    if (typeof data === 'string' && data.includes('"meta"')) {
      const meta = JSON.parse(data);
      meta.fileSize -= 1;
      return send.call(this, JSON.stringify(meta));
    }
    return send.call(this, data);
  };
}

/**
 * Signs `account` in on a new browser user with the saving host stand-in and `scripts`; its
 * realtime frames are recorded from the start. Waits until `sees` (accounts) are listed online.
 */
export async function p2pUser(env, account, { scripts = [], sees = [] } = {}) {
  const { context, page } = await env.newUser();
  await context.addInitScript(savingHostScript);
  for (const script of scripts) await context.addInitScript(script);
  const frames = watchRealtime(page);
  await openApp(env, page);
  await signInViaUi(page, account);
  await waitForMainLayout(page);
  const ids = sees.map((peer) => peer.user._id);
  await waitForStore(
    page,
    (s) => s.socketConnected && ids.every((id) => s.onlineUsers.includes(id)),
    'a connected realtime connection with the peers online',
  );
  return { page, frames, account };
}

/** Opens the conversation with `peer` from the sidebar. */
export async function openConversation(page, peer) {
  await page.locator(`[data-testid="sidebar-friend"][data-user-id="${peer.user._id}"]`).click();
  await page.getByPlaceholder(`${peer.name} ile mesajlaş...`).waitFor({ timeout: UI_TIMEOUT_MS });
}

/** The switch that gives data-channel-only pages plain host candidates. */
export const NO_MDNS_CANDIDATES = '--disable-features=WebRtcHideLocalIpsWithMdns';

const NOT_READY = 'Doğrudan gönderim henüz hazır değil, biraz sonra tekrar dene.';

const OFFERING = new Set(['p2p:file-offer', 'p2p:group-peers-request']);

/**
 * `sender` ({page, frames}) picks `file` ({name, mimeType, buffer}, or a path) with the composer's
 * peer-to-peer button, until its offer leaves: while the page is still fetching its connection
 * settings it says so, and the pick is repeated.
 */
export async function sendP2P({ page, frames }, file) {
  const notReady = page.getByText(NOT_READY).first();
  const name = typeof file === 'string' ? path.basename(file) : file.name;
  const offers = () => frames.sent.filter((f) => OFFERING.has(f.event) && f.args[0]?.fileName === name).length;
  const before = offers();
  const deadline = Date.now() + UI_TIMEOUT_MS;
  for (;;) {
    await page.getByTestId('p2p-file-input').setInputFiles(file);
    for (;;) {
      if (offers() > before) return;
      if (await notReady.isVisible()) break;
      if (Date.now() > deadline) throw new Error('no offer left the page');
      await page.waitForTimeout(50);
    }
    await dismissToasts(page);
    await notReady.waitFor({ state: 'detached', timeout: UI_TIMEOUT_MS });
  }
}

/** The frames of `event` a page received, as their payloads. */
export function receivedEvents(frames, event) {
  return frames.received.filter((f) => f.event === event).map((f) => f.args[0]);
}

export function sentEvents(frames, event) {
  return frames.sent.filter((f) => f.event === event).map((f) => f.args[0]);
}

export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

/** The payloads the page's host stand-in was asked to save. */
export function savedFiles(page) {
  return page.evaluate(() => window.__e2eSaved);
}

/** A Socket.IO client of the service signed in with `token`, as no page of ours would behave. */
export async function rawClient(serviceOrigin, token) {
  const { io } = createRequire(path.join(serviceDir, 'package.json'))('socket.io-client');
  const socket = io(serviceOrigin, { transports: ['websocket'], forceNew: true });
  const received = [];
  socket.onAny((event, payload) => received.push({ event, payload }));
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the raw client was not signed in')), UI_TIMEOUT_MS);
    socket.once('onlineUsers', () => {
      clearTimeout(timer);
      resolve();
    });
    socket.on('connect', () => socket.emit('authenticate', { token }));
  });
  return { socket, received };
}
