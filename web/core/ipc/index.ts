export {
  getDesktopIpc,
  installOstraIpcBridge,
  invokeHost,
  isDesktopIpc,
  type DesktopIpc,
  type IpcEventHandler,
  type OstraInternals,
  type Unsubscribe,
} from './desktopIpc';
