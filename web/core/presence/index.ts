export { formatLastSeen } from './formatLastSeen';
export {
  SIDEBAR_STATUS_CHOICES,
  SETTINGS_STATUS_CHOICES,
  isUserStatus,
  shownStatus,
  sidebarStatusChoice,
  statusText,
  type StatusChoice,
} from './statuses';
export { chooseStatusInSidebar, chooseStatusInSettings } from './statusChange';
export { handleOnlineUsers, handleUserStatusChange, useIsOnline } from './presenceHandlers';
export { StatusMenuSection } from './StatusMenu';
