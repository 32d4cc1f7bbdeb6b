// Peer-to-peer file transfer: the signalling the service relays between the two ends of a
// transfer (or among the members a group transfer was offered to). The file itself never passes
// through the service.
import type { Relayed } from './common';

/** Bytes per chunk on the data channel; `totalChunks` = ceil(`fileSize` / this). */
export const P2P_CHUNK_SIZE = 65_536;

/** A transfer id: "p2p_" + time in base 36 + "_" + six base-36 characters. */
export const P2P_TRANSFER_ID_PATTERN = /^p2p_[0-9a-z]{1,12}_[0-9a-z]{1,12}$/;

/** The id a repair connection of a group transfer is signalled under. */
export const P2P_SEED_SEPARATOR = ':seed:';

/** What describes the file of a transfer. */
export interface P2PFileFacts {
  fileName: string;
  fileSize: number;
  fileType: string;
  totalChunks: number;
  /** SHA-256 of the whole file, 64 lower-case hexadecimal digits. */
  fileHash: string;
}

/** Every one-to-one event: the transfer, its addressee and (ignored by the service) the sender. */
export interface P2PAddressed {
  transferId: string;
  to: string;
  /** The sender's own id; the service refuses an event whose `from` is anyone else. */
  from?: string;
}

/** "p2p:file-offer" out. The service removes `isGroupTransfer` and `groupId`. */
export type P2PFileOfferPayload = P2PAddressed & P2PFileFacts;

/** "p2p:file-offer" in: a group member's offer also names the group. */
export type P2PFileOfferRelayed = Relayed<
  P2PAddressed & P2PFileFacts & { isGroupTransfer?: true; groupId?: string }
>;

export interface P2PSessionDescription {
  type: 'offer' | 'answer';
  sdp: string;
}

/** The JSON form of an ICE candidate. */
export interface P2PIceCandidate {
  candidate: string;
  sdpMid?: string | null;
  sdpMLineIndex?: number | null;
  usernameFragment?: string | null;
}

export type P2PRtcOfferPayload = P2PAddressed & { offer: P2PSessionDescription };
export type P2PRtcAnswerPayload = P2PAddressed & { answer: P2PSessionDescription };
export type P2PRtcIcePayload = P2PAddressed & { candidate: P2PIceCandidate };

/** "p2p:transfer-complete": the receiver checked the digest it computed. */
export type P2PTransferCompletePayload = P2PAddressed & { fileHash: string; verified: true };

export type P2PTransferCancelPayload = P2PAddressed & { reason?: string };

/** "p2p:group-peers-request": `channelId` must be a channel of `groupId`. */
export interface P2PGroupPeersRequestPayload extends P2PFileFacts {
  transferId: string;
  groupId: string;
  channelId: string;
  from?: string;
}

/** "p2p:group-peers-response": the members who were sent the offer. */
export interface P2PGroupPeersResponsePayload {
  transferId: string;
  onlinePeers: string[];
}

/** "p2p:seed-available": a member holds these chunks of a group transfer. */
export interface P2PSeedAvailablePayload {
  transferId: string;
  groupId: string;
  from?: string;
  chunksHave: number[];
}

export type P2PChunkRequestPayload = P2PAddressed & { chunks: number[] };

export interface P2PClientEvents {
  'p2p:file-offer': (payload: P2PFileOfferPayload) => void;
  'p2p:file-accept': (payload: P2PAddressed) => void;
  'p2p:file-reject': (payload: P2PAddressed) => void;
  'p2p:rtc-offer': (payload: P2PRtcOfferPayload) => void;
  'p2p:rtc-answer': (payload: P2PRtcAnswerPayload) => void;
  'p2p:rtc-ice': (payload: P2PRtcIcePayload) => void;
  'p2p:transfer-complete': (payload: P2PTransferCompletePayload) => void;
  'p2p:transfer-cancel': (payload: P2PTransferCancelPayload) => void;
  'p2p:group-peers-request': (payload: P2PGroupPeersRequestPayload) => void;
  'p2p:seed-available': (payload: P2PSeedAvailablePayload) => void;
  'p2p:chunk-request': (payload: P2PChunkRequestPayload) => void;
}

export interface P2PServerEvents {
  'p2p:file-offer': (payload: P2PFileOfferRelayed) => void;
  'p2p:file-accept': (payload: Relayed<P2PAddressed>) => void;
  'p2p:file-reject': (payload: Relayed<P2PAddressed>) => void;
  'p2p:rtc-offer': (payload: Relayed<P2PRtcOfferPayload>) => void;
  'p2p:rtc-answer': (payload: Relayed<P2PRtcAnswerPayload>) => void;
  'p2p:rtc-ice': (payload: Relayed<P2PRtcIcePayload>) => void;
  'p2p:transfer-complete': (payload: Relayed<P2PTransferCompletePayload>) => void;
  'p2p:transfer-cancel': (payload: Relayed<P2PTransferCancelPayload>) => void;
  'p2p:group-peers-response': (payload: P2PGroupPeersResponsePayload) => void;
  'p2p:seed-available': (payload: Relayed<P2PSeedAvailablePayload>) => void;
  'p2p:chunk-request': (payload: Relayed<P2PChunkRequestPayload>) => void;
}
