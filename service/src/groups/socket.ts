import { z } from 'zod';
import type { ChannelRoomPayload, GroupRoomAck, GroupRoomPayload } from '@velmora/contract';
import type { ServiceContext } from '../context';
import { idSchema, parsePayload } from '../realtime/payloads';
import type { AppSocket } from '../realtime/types';
import { channelRoom, groupRoom } from './delivery';

const groupPayload = z.object({
  groupId: idSchema,
  userId: z.string().optional(),
}) satisfies z.ZodType<GroupRoomPayload>;
const channelPayload = z.object({
  groupId: idSchema,
  channelId: idSchema,
  userId: z.string().optional(),
}) satisfies z.ZodType<ChannelRoomPayload>;

const refused = (error: string): GroupRoomAck => ({ ok: false, error });

/** Opening a group or a channel: only members join the group's room, only viewers a channel's. */
export function groupSocket(socket: AppSocket, ctx: ServiceContext): void {
  const answer = (ack: unknown, result: GroupRoomAck) => {
    if (typeof ack === 'function') (ack as (result: GroupRoomAck) => void)(result);
  };

  socket.on('group-join', (raw: unknown, ack?: unknown) => {
    const me = socket.data.userId;
    const payload = parsePayload(groupPayload, raw);
    if (!me || !payload) return answer(ack, refused('invalid'));
    if (!ctx.groupAccess.isMember(payload.groupId, me)) return answer(ack, refused('not-member'));
    void socket.join(groupRoom(payload.groupId));
    answer(ack, { ok: true });
  });

  socket.on('group-leave', (raw: unknown) => {
    const payload = parsePayload(groupPayload, raw);
    if (payload) void socket.leave(groupRoom(payload.groupId));
  });

  socket.on('channel-join', (raw: unknown, ack?: unknown) => {
    const me = socket.data.userId;
    const payload = parsePayload(channelPayload, raw);
    if (!me || !payload) return answer(ack, refused('invalid'));
    const access = ctx.groupAccess.channelAccess(payload.groupId, payload.channelId, me);
    if (!access?.canView) return answer(ack, refused('not-found'));
    void socket.join(channelRoom(payload.channelId));
    answer(ack, { ok: true });
  });

  socket.on('channel-leave', (raw: unknown) => {
    const payload = parsePayload(channelPayload, raw);
    if (payload) void socket.leave(channelRoom(payload.channelId));
  });
}
