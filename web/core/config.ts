/** The service origin: REST base, realtime endpoint and origin of the service's web pages. */
export const SERVICE_ORIGIN: string = __VELMORA_SERVICE_ORIGIN__;
