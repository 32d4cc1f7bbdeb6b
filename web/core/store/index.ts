export {
  useAppStore,
  tokenRestored,
  initialFields,
  defaultPrivacySettings,
  STORE_KEY,
  STORE_VERSION,
  PERSISTED_FIELDS,
  type AppState,
  type AppFields,
  type AppActions,
  type PersistedState,
  type Theme,
  type Language,
  type SocialLists,
  type FriendRequestCancelPayload,
} from './appStore';
export { useShallow } from './zustand';
export {
  registerGroupVoiceLeave,
  leaveGroupVoiceIfAny,
  registerGroupVoiceToggles,
  sidebarToggleVoiceMute,
  sidebarToggleVoiceDeafen,
} from './groupVoiceRegistry';
export {
  countUnseenReceived,
  ensureInboxStorageKey,
  markAllCurrentReceivedViewed,
  inboxStorageKey,
} from './inboxMarker';
export { startDesktopBridgePoll, stopDesktopBridgePoll } from '../auth/desktopBridgePoll';
