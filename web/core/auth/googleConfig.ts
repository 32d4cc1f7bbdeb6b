/** Google client id baked in at build time; empty when the in-window button is not configured. */
export const GOOGLE_CLIENT_ID: string = __VELMORA_GOOGLE_CLIENT_ID__;
