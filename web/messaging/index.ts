/**
 * Direct messages, their encryption, message kinds, peer-to-peer and torrent transfers, unread
 * counts and the chat dock. Group text channels reuse the composer, the media preview, the kind
 * parts of a bubble and the transfer entry points from here.
 */
export { MessagesPage } from './dm/MessagesPage';
export { ChatDock, type ChatDockProps } from './dock/ChatDock';
export { previewText } from './dm/previewText';
export { useMessagingStore, type MessagingState } from './store';
export { messagingRealtime } from './realtime';

// Message kinds: the composer, the full-window preview, voice, view-once, timed and file parts.
export { MessageComposer, type MessageComposerProps } from './kinds/MessageComposer';
export type { ReplyTarget } from './dm/types';
export {
  MediaPreview,
  type MediaPreviewProps,
  type MediaPreviewTarget,
} from './kinds/MediaPreview';
export { MessageFiles, MessageTorrent, TimedMarker, ViewOnceParts } from './kinds/MessageParts';
export {
  useMessageMedia,
  type DecryptFile,
  type MessageMediaHandle,
} from './kinds/useMessageMedia';
export { useVoiceRecorder, VOICE_MIME_TYPE, type VoiceRecorder } from './kinds/useVoiceRecorder';
export {
  expiryLabel,
  PLAIN_QUESTION,
  selectionTooLarge,
  TIMER_DURATIONS,
  TOO_LARGE_TEXT,
  TOO_LARGE_TITLE,
} from './kinds/composerRules';
export { plainAttachments, type OutgoingAttachment } from './kinds/fileEntries';
export { isTimedMessage } from './dm/messageState';
export { readAsBase64 } from './blobText';
export { formatSize, formatSpeed } from './format';

// Peer-to-peer transfers: the page-wide provider, its hook and the transfer views.
export { P2PProvider, type P2PProviderProps } from './p2p/P2PProvider';
export { P2P_NOT_READY_TEXT, useOptionalP2P, useP2P, type P2PContextValue } from './p2p/p2pContext';
export {
  ConversationTransfers,
  GroupTransfers,
  OfferCard,
  OfferStack,
  TransferRow,
} from './p2p/TransferViews';
export {
  stateLabel,
  type CompletedFile,
  type IncomingOffer,
  type TransferProgress,
  type TransferState,
} from './p2p/types';

// Torrents: the per-view hook, the card, and the page-wide client and magnet helpers.
export {
  useWebTorrent,
  type TorrentTransfer,
  type WebTorrentHandle,
} from './torrent/useWebTorrent';
export { TorrentCard } from './torrent/TorrentCard';
export { getWebTorrentClient } from './torrent/webtorrent';
export { infoHashFromMagnet, sanitizeMagnetTrackers, TRACKERS } from './torrent/trackers';
