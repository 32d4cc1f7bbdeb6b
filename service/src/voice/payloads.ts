/** Schemas of the voice events a client sends; anything that does not fit is dropped. */
import {
  VOICE_REMOTE_INPUT_TYPES,
  type GroupVoiceSyncPayload,
  type VoiceChannelJoinPayload,
  type VoiceChannelLeavePayload,
  type VoiceForceDisconnectPayload,
  type VoiceMoveUserPayload,
  type VoiceMuteSelfPayload,
  type VoiceRoomEventName,
  type VoiceRoomPayloads,
  type VoiceTargetedEventName,
  type VoiceTargetedPayloads,
} from '@velmora/contract';
import { z } from 'zod';
import { iceCandidateWithFragmentSchema, idSchema, sessionDescriptionSchema } from '../realtime/payloads';

const flag = z.boolean();
const fraction = z.number().finite();
const room = { groupId: idSchema, channelId: idSchema };

export const syncSchema = z.object({ groupId: idSchema }) satisfies z.ZodType<Pick<GroupVoiceSyncPayload, 'groupId'>>;

export const joinSchema = z.object({
  ...room,
  force: flag.optional().default(false),
}) satisfies z.ZodType<Pick<VoiceChannelJoinPayload, 'groupId' | 'channelId' | 'force'>, unknown>;

export const leaveSchema = z.object(room) satisfies z.ZodType<Pick<VoiceChannelLeavePayload, 'groupId' | 'channelId'>>;

export const muteSelfSchema = z.object({ ...room, isMuted: flag }) satisfies z.ZodType<
  Pick<VoiceMuteSelfPayload, 'groupId' | 'channelId' | 'isMuted'>
>;

export const moveUserSchema = z.object({
  groupId: idSchema,
  targetUserId: idSchema,
  toChannelId: idSchema,
}) satisfies z.ZodType<VoiceMoveUserPayload>;

export const forceDisconnectSchema = z.object({
  groupId: idSchema,
  targetUserId: idSchema,
}) satisfies z.ZodType<VoiceForceDisconnectPayload>;

const description = sessionDescriptionSchema;
const candidate = iceCandidateWithFragmentSchema;

const remoteInput = z.object({
  type: z.enum(VOICE_REMOTE_INPUT_TYPES),
  x: z.number().finite().optional(),
  y: z.number().finite().optional(),
  button: z.string().max(16).optional(),
  deltaX: z.number().finite().optional(),
  deltaY: z.number().finite().optional(),
  key: z.string().max(64).optional(),
  code: z.string().max(64).optional(),
  // Passed on as received: a map of flags or a list of names.
  modifiers: z.union([z.record(z.string().max(16), flag), z.array(z.string().max(16)).max(8)]).optional(),
});

/** The member naming the target of a targeted event. */
export const TARGET_MEMBER = {
  'voice-webrtc-offer': 'targetUserId',
  'voice-webrtc-answer': 'targetUserId',
  'voice-ice-candidate': 'targetUserId',
  'voice-remote-control-request': 'toUserId',
  'voice-remote-control-response': 'toUserId',
  'voice-remote-control-end': 'toUserId',
  'voice-remote-control-event': 'toUserId',
} as const satisfies Record<VoiceTargetedEventName, string>;

const toUser = { toUserId: idSchema, groupId: idSchema, channelId: idSchema };

type Sent<T> = Omit<T, 'from' | 'fromUserId'>;

/**
 * What is relayed of each targeted event: the checked members; the sender is set by the service.
 * Events that name a room are relayed only when it is the sender's room.
 */
export const targetedSchemas: { [E in VoiceTargetedEventName]: z.ZodType<Sent<VoiceTargetedPayloads[E]>> } = {
  'voice-webrtc-offer': z.object({ targetUserId: idSchema, sdp: description, ...room }),
  'voice-webrtc-answer': z.object({ targetUserId: idSchema, sdp: description }),
  'voice-ice-candidate': z.object({ targetUserId: idSchema, candidate }),
  'voice-remote-control-request': z.object(toUser),
  'voice-remote-control-response': z.object({ ...toUser, allow: flag }),
  'voice-remote-control-end': z.object(toUser),
  'voice-remote-control-event': z.object({ ...toUser, event: remoteInput }),
};

/** What is relayed of each room event to the sender's room. */
export const roomSchemas: { [E in VoiceRoomEventName]: z.ZodType<Sent<VoiceRoomPayloads[E]>> } = {
  'voice-screen-share-status': z.object({ ...room, isSharing: flag }),
  'voice-screen-annotate-permission': z.object({ ...room, screenSharerId: idSchema, allow: flag }),
  'voice-screen-annotate-stroke': z.object({
    ...room,
    screenSharerId: idSchema,
    x0: fraction,
    y0: fraction,
    x1: fraction,
    y1: fraction,
    color: z.string().max(64).optional(),
    w: z.number().finite().min(0).max(100).optional(),
  }),
};
