/**
 * How features join the signed-in session without `core/` knowing them: each registers what it
 * loads right after the connection opens and the application-level handlers it keeps for as long
 * as the connection exists. The page entry registers the features it is built with.
 */
import type { Unsubscribe } from '../events';

export interface RealtimeFeature {
  name: string;
  /**
   * Loaded in parallel with the other features right after the connection opens. `stillWanted`
   * turns false when the user signed out meanwhile: late answers must then be dropped.
   */
  bootstrap?: (stillWanted: () => boolean) => Promise<void>;
  /** Adds the feature's application-level handlers; returns their removal. */
  install?: () => Unsubscribe;
}

const features: RealtimeFeature[] = [];

export function registerRealtimeFeature(feature: RealtimeFeature): void {
  if (features.some((known) => known.name === feature.name)) return;
  features.push(feature);
}

export function realtimeFeatures(): readonly RealtimeFeature[] {
  return features;
}
