/** The calls feature: the only module other folders import. */
export { getIceConfig, fallbackIceConfig, clearIceConfigCache } from './iceConfig';
