/// <reference types="vite/client" />

/** Service origin baked in at build time from VELMORA_SERVICE_ORIGIN. */
declare const __VELMORA_SERVICE_ORIGIN__: string;

/** Google client id for the in-window Google button; empty when not configured. */
declare const __VELMORA_GOOGLE_CLIENT_ID__: string;

/** True only in end-to-end test builds (VELMORA_TEST_HOOKS=1). */
declare const __VELMORA_TEST_HOOKS__: boolean;

/** Public STUN addresses of the fallback peer-connection configuration; empty in test builds. */
declare const __VELMORA_STUN_SERVERS__: readonly string[];

/** Port of the service's torrent tracker (WebSocket). */
declare const __VELMORA_TRACKER_PORT__: number;

/** Public torrent trackers used after the service's own; empty in test builds. */
declare const __VELMORA_PUBLIC_TRACKERS__: readonly string[];
