/** Schemas of the transfer events a client sends; anything that does not fit is dropped. */
import {
  P2P_CHUNK_SIZE,
  P2P_SEED_SEPARATOR,
  P2P_TRANSFER_ID_PATTERN,
  type P2PAddressed,
  type P2PChunkRequestPayload,
  type P2PFileFacts,
  type P2PGroupPeersRequestPayload,
  type P2PRtcAnswerPayload,
  type P2PRtcIcePayload,
  type P2PRtcOfferPayload,
  type P2PSeedAvailablePayload,
  type P2PTransferCancelPayload,
  type P2PTransferCompletePayload,
} from '@velmora/contract';
import { z } from 'zod';
import { iceCandidateWithFragmentSchema, idSchema } from '../realtime/payloads';
import { displayNameField } from '../http/schemas';

// A description grows with candidates gathered into it; a data channel's stays far below this.
const MAX_SDP = 100_000;
/** More chunk indices than any announcement needs at once (a 64 GiB file). */
export const MAX_CHUNK_LIST = 1_048_576;
const HASH = /^[0-9a-f]{64}$/;

export const transferIdSchema = z.string().max(40).regex(P2P_TRANSFER_ID_PATTERN);

/** A plain transfer id, or a repair connection's "<id>:seed:<requester>". */
export const signalIdSchema = z.string().max(80).refine((value) => {
  const at = value.indexOf(P2P_SEED_SEPARATOR);
  if (at < 0) return P2P_TRANSFER_ID_PATTERN.test(value);
  return (
    P2P_TRANSFER_ID_PATTERN.test(value.slice(0, at)) &&
    idSchema.safeParse(value.slice(at + P2P_SEED_SEPARATOR.length)).success
  );
});

/** The sender's own id may be sent along; any other value marks a forged event. */
const from = idSchema.optional();

const facts = {
  fileName: displayNameField('fileName', { max: 1024, trim: false }),
  fileSize: z.number().int().min(0).max(Number.MAX_SAFE_INTEGER),
  fileType: z.string().max(255),
  totalChunks: z.number().int().min(0),
  fileHash: z.string().regex(HASH),
};

/** The chunk count must be the one the size gives, so no peer is told to expect another. */
const consistent = (value: P2PFileFacts) => value.totalChunks === Math.ceil(value.fileSize / P2P_CHUNK_SIZE);

const addressed = { transferId: signalIdSchema, to: idSchema, from };

export const offerSchema = z
  .object({ transferId: transferIdSchema, to: idSchema, from, ...facts })
  .refine(consistent) satisfies z.ZodType<P2PAddressed & P2PFileFacts>;

export const groupPeersRequestSchema = z
  .object({ transferId: transferIdSchema, groupId: idSchema, channelId: idSchema, from, ...facts })
  .refine(consistent) satisfies z.ZodType<P2PGroupPeersRequestPayload>;

const description = <T extends 'offer' | 'answer'>(type: T) => z.object({ type: z.literal(type), sdp: z.string().max(MAX_SDP) });

const chunkList = z.array(z.number().int().min(0)).max(MAX_CHUNK_LIST);

export const seedAvailableSchema = z.object({
  transferId: transferIdSchema,
  groupId: idSchema,
  from,
  chunksHave: chunkList,
}) satisfies z.ZodType<P2PSeedAvailablePayload>;

/** The events relayed between two parties of one transfer, each with its checked members. */
export const relaySchemas = {
  'p2p:file-accept': z.object(addressed) satisfies z.ZodType<P2PAddressed>,
  'p2p:file-reject': z.object(addressed) satisfies z.ZodType<P2PAddressed>,
  'p2p:rtc-offer': z.object({ ...addressed, offer: description('offer') }) satisfies z.ZodType<
    P2PRtcOfferPayload>,
  'p2p:rtc-answer': z.object({ ...addressed, answer: description('answer') }) satisfies z.ZodType<
    P2PRtcAnswerPayload>,
  'p2p:rtc-ice': z.object({
    ...addressed,
    candidate: iceCandidateWithFragmentSchema,
  }) satisfies z.ZodType<P2PRtcIcePayload>,
  'p2p:transfer-complete': z.object({
    ...addressed,
    fileHash: z.string().regex(HASH),
    verified: z.literal(true),
  }) satisfies z.ZodType<P2PTransferCompletePayload>,
  'p2p:transfer-cancel': z.object({ ...addressed, reason: z.string().max(200).optional() }) satisfies z.ZodType<
    P2PTransferCancelPayload>,
  'p2p:chunk-request': z.object({ ...addressed, chunks: chunkList }) satisfies z.ZodType<
    P2PChunkRequestPayload>,
};

export type P2PRelayEventName = keyof typeof relaySchemas;
