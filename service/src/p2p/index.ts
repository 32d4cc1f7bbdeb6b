import type { Feature } from '../feature';
import { p2pSocket } from './socket';

export { transferRegistry } from './socket';

/** Signalling for peer-to-peer transfers between users and among the members of a group. */
export const p2pFeature: Feature = { name: 'p2p', socket: p2pSocket };
