/// <reference types="vite/client" />

/** Service origin baked in at build time from VELMORA_SERVICE_ORIGIN. */
declare const __VELMORA_SERVICE_ORIGIN__: string;
