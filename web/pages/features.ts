/**
 * The features this build is made of, joined to the signed-in session. A new feature adds its
 * line here (and its page or section in `MainLayout`).
 */
import { registerRealtimeFeature } from '../core/realtime';
import { callsRealtime } from '../calls';
import { setGroupOpener } from '../feed';
import { groupsRealtime, openGroup, voiceRealtime } from '../groups';
import { messagingRealtime } from '../messaging';
import { installSocialNavigation, socialRealtime } from '../social';

export function installFeatures(): void {
  registerRealtimeFeature(socialRealtime);
  registerRealtimeFeature(groupsRealtime);
  registerRealtimeFeature(messagingRealtime);
  registerRealtimeFeature(callsRealtime);
  registerRealtimeFeature(voiceRealtime);
  installSocialNavigation();
  setGroupOpener(openGroup);
}
