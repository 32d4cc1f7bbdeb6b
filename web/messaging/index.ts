/** Direct messages, their encryption, unread counts and the chat dock. */
export { MessagesPage } from './dm/MessagesPage';
export { ChatDock, type ChatDockProps } from './dock/ChatDock';
export { previewText } from './dm/previewText';
export { useMessagingStore, type MessagingState } from './store';
export { messagingRealtime } from './realtime';
// The text composer, shared with group text channels.
export { MessageComposer, type MessageComposerProps } from './dm/MessageComposer';
export type { ReplyTarget } from './dm/types';
