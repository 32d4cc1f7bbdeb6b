export {
  useAppStore,
  tokenRestored,
  initialFields,
  defaultPrivacySettings,
  onSignOut,
  STORE_KEY,
  STORE_VERSION,
  PERSISTED_FIELDS,
  type AppState,
  type AppFields,
  type AppActions,
  type PersistedState,
  type Theme,
  type Language,
} from './appStore';
// Feature stores are made with the same library, through this wrapper only.
export { create, useShallow, type StoreApi, type UseBoundStore } from './zustand';
export { startDesktopBridgePoll, stopDesktopBridgePoll } from '../auth/desktopBridgePoll';
export {
  registerGroupVoiceLeave,
  leaveGroupVoiceIfAny,
  registerGroupVoiceToggles,
  groupVoiceTogglesRegistered,
  sidebarToggleVoiceMute,
  sidebarToggleVoiceDeafen,
} from '../voice/groupVoiceRegistry';
