export { LoginScreen } from './LoginScreen';
export { CompleteProfileScreen } from './CompleteProfileScreen';
export { isProfileIncomplete } from './profileCompletion';
export { installDesktopAuthMessageListener, DESKTOP_AUTH_MESSAGE } from './desktopAuthMessage';
export { openExternalUrl } from './openExternal';
export { startDesktopBridgePoll, stopDesktopBridgePoll } from './desktopBridgePoll';
