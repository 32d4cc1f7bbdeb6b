import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

const webDir = fileURLToPath(new URL('.', import.meta.url));
const pagesDir = resolve(webDir, 'pages');

export const DEFAULT_SERVICE_ORIGIN = 'http://127.0.0.1:5050';
/** Used when the service offers no ICE servers; VELMORA_STUN_SERVERS (comma-separated) replaces them. */
export const DEFAULT_STUN_SERVERS = 'stun:stun.l.google.com:19302,stun:stun1.l.google.com:19302';
/** The port of the service's torrent tracker; VELMORA_TRACKER_PORT replaces it. */
export const DEFAULT_TRACKER_PORT = '3002';
/** Public torrent trackers after the service's own; VELMORA_PUBLIC_TRACKERS replaces them. */
export const DEFAULT_PUBLIC_TRACKERS =
  'wss://tracker.openwebtorrent.com,wss://tracker.webtorrent.dev';

function listSetting(value: string): string {
  return JSON.stringify(
    value
      .split(',')
      .map((entry) => entry.trim())
      .filter((entry) => entry !== ''),
  );
}

function trackerPort(): string {
  const raw = process.env.VELMORA_TRACKER_PORT?.trim() || DEFAULT_TRACKER_PORT;
  const port = Number(raw);
  if (!Number.isInteger(port) || port < 1 || port > 65535) {
    throw new Error('VELMORA_TRACKER_PORT must be a port number');
  }
  return JSON.stringify(port);
}

export function serviceOriginDefine(): Record<string, string> {
  const origin = process.env.VELMORA_SERVICE_ORIGIN?.trim() || DEFAULT_SERVICE_ORIGIN;
  // The desktop-specific Google client id wins over the general one; empty: no in-window button.
  const googleClientId =
    process.env.VELMORA_DESKTOP_GOOGLE_CLIENT_ID?.trim() ||
    process.env.VELMORA_GOOGLE_CLIENT_ID?.trim() ||
    '';
  return {
    __VELMORA_SERVICE_ORIGIN__: JSON.stringify(origin.replace(/\/+$/, '')),
    __VELMORA_GOOGLE_CLIENT_ID__: JSON.stringify(googleClientId),
    // Set but empty (test builds): no fallback server, so tests reach nothing outside.
    __VELMORA_STUN_SERVERS__: listSetting(process.env.VELMORA_STUN_SERVERS ?? DEFAULT_STUN_SERVERS),
    __VELMORA_TRACKER_PORT__: trackerPort(),
    // Set but empty (test builds): only the service's own tracker.
    __VELMORA_PUBLIC_TRACKERS__: listSetting(
      process.env.VELMORA_PUBLIC_TRACKERS ?? DEFAULT_PUBLIC_TRACKERS,
    ),
    // End-to-end builds expose the store and the clients to the test driver; never set otherwise.
    __VELMORA_TEST_HOOKS__: JSON.stringify(process.env.VELMORA_TEST_HOOKS === '1'),
  };
}

/** Output folder: ../build/web unless VELMORA_WEB_OUT_DIR names another (relative to web/). */
function outDir(): string {
  const chosen = process.env.VELMORA_WEB_OUT_DIR?.trim();
  return chosen ? resolve(webDir, chosen) : resolve(webDir, '../build/web');
}

// Every static page loads the same shell; the router picks the view from the pathname.
const pages = {
  index: resolve(pagesDir, 'index.html'),
  home: resolve(pagesDir, 'home.html'),
  messages: resolve(pagesDir, 'messages.html'),
  messagesFriend: resolve(pagesDir, 'messages/[friendId].html'),
  notFound: resolve(pagesDir, '404.html'),
  // Two call sessions joined through a scripted relay, for the hostile-signalling tests.
  ...(process.env.VELMORA_TEST_HOOKS === '1'
    ? { callRelay: resolve(pagesDir, 'e2e-call-relay.html') }
    : {}),
};

export default defineConfig({
  root: pagesDir,
  // Relative asset paths: the host serves the pages from its own private origin.
  base: './',
  publicDir: resolve(webDir, 'public'),
  plugins: [react()],
  define: serviceOriginDefine(),
  css: { postcss: webDir },
  build: {
    outDir: outDir(),
    emptyOutDir: true,
    // The host's embedded Chromium is version 102.
    target: ['chrome100', 'es2020'],
    cssTarget: ['chrome100'],
    assetsDir: 'assets',
    // Keep small files as files: inline data URLs would need their own policy entries.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: { input: pages },
  },
});
