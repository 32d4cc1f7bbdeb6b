/** The application shell's shared services, for the feature folders. */
export { SettingsSection } from './settings/SettingsSection';
export { ConfirmModal, type ConfirmModalProps } from './ConfirmModal';
export { ContextMenu, type ContextMenuItem, type ContextMenuProps } from './ContextMenu';
export { AppToaster } from './AppToaster';
export { toast, showTitledToast, type ToastKind } from './toasts';
export {
  maybeNotifyMessage,
  maybeNotifyFriendRequest,
  messageNotificationText,
  type MessageNotification,
} from './messageNotifications';
export {
  NOTIFICATION_GROUPS,
  notificationAllowed,
  readNotificationLevel,
  writeNotificationLevel,
  type NotificationKind,
  type NotificationLevel,
} from './notificationPrefs';
export {
  notifyWithFallback,
  showNativeNotification,
  requestNotificationPermissionIfNeeded,
} from './notify';
export { openLink, isOpenableUrl } from './openLink';
export {
  FALLBACK_SOUND_URL,
  pcm8WavDataUrl,
  getNotificationAudio,
  playNotificationSound,
  playFileTransferSound,
  primeAudioOnFirstGesture,
} from './sounds';
export { timeAgo } from './timeAgo';
export { openUserProfileInApp } from './navigation';
export { NavigationHeader } from './NavigationHeader';
export { applyNavigationSnapshot, setNavigationFriendLookup } from './navigationHistory';
export { Sidebar, type SidebarProps, type PageBadges } from './sidebar/Sidebar';
export type { UserPanelMenus } from './sidebar/UserPanel';
export { ComingSoonPage } from './ComingSoonPage';
export { requestCall, onCallRequested } from './callRequests';
export { SettingsPage } from './settings/SettingsPage';
export { UpdateBanner } from './UpdateBanner';
export { PAGES, knownPage, badgeText } from './mainPages';
export { OpenInDesktopLink } from './OpenInDesktopLink';
