/** Schemas of the call events a client sends; anything that does not fit is dropped. */
import {
  SHARE_PLATFORMS,
  type AcceptCallPayload,
  type CallPingUpdatePayload,
  type CallRelayEventName,
  type CallRelayPayloads,
  type EndCallPayload,
  type InitiateCallPayload,
  type RejectCallPayload,
} from '@velmora/contract';
import { z } from 'zod';
import { iceCandidateSchema, idSchema, sessionDescriptionSchema } from '../realtime/payloads';

const flag = z.boolean();
const fraction = z.number().finite();

export const initiateCallSchema = z.object({
  receiverId: idSchema,
  isVideoCall: flag.optional().default(false),
}) satisfies z.ZodType<Pick<InitiateCallPayload, 'receiverId' | 'isVideoCall'>, unknown>;

export const acceptCallSchema = z.object({ callerId: idSchema }) satisfies z.ZodType<
  Pick<AcceptCallPayload, 'callerId'>
>;

export const rejectCallSchema = z.object({ callerId: idSchema }) satisfies z.ZodType<RejectCallPayload>;

export const endCallSchema = z.object({ targetUserId: idSchema }) satisfies z.ZodType<EndCallPayload>;

export const pingUpdateSchema = z.object({
  to: idSchema,
  pingMs: z.number().finite().min(0).max(600_000),
}) satisfies z.ZodType<CallPingUpdatePayload>;

const description = sessionDescriptionSchema;
const candidate = iceCandidateSchema;

const to = { to: idSchema };

/** What is relayed of each event: the checked members, `from` set by the service. */
export const relaySchemas: { [E in CallRelayEventName]: z.ZodType<Omit<CallRelayPayloads[E], 'from'>> } = {
  'call-video-status': z.object({ ...to, videoOff: flag }),
  'webrtc-offer': z.object({ ...to, offer: description }),
  'webrtc-answer': z.object({ ...to, answer: description }),
  'ice-candidate': z.object({ ...to, candidate }),
  'webrtc-signal': z.object({ ...to, signal: z.union([description, z.object({ candidate })]) }),
  'screen-share-status': z.object({ ...to, isSharing: flag, platform: z.enum(SHARE_PLATFORMS).optional() }),
  'screen-annotate-grant': z.object({ ...to, allowed: flag }),
  'screen-annotate-stroke': z.object({
    ...to,
    screenSharerId: idSchema,
    x0: fraction,
    y0: fraction,
    x1: fraction,
    y1: fraction,
    color: z.string().max(64).optional(),
    w: z.number().finite().min(0).max(100).optional(),
  }),
  'remote-control-request': z.object(to),
  'remote-control-cancel': z.object(to),
  'remote-control-response': z.object({ ...to, accepted: flag }),
  'remote-control-end': z.object(to),
};
