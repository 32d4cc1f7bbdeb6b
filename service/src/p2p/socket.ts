/**
 * Realtime side of peer-to-peer transfers: the service relays signalling between the parties of
 * a transfer it saw offered, and nothing else. The sender of every event is the connection's
 * user; an event naming anyone else as its sender is dropped, and ids in payloads only name the
 * other party, whose place in the transfer is checked.
 */
import { P2P_SEED_SEPARATOR } from '@velmora/contract';
import type { z } from 'zod';
import { perService, type ServiceContext } from '../context';
import { parsePayload } from '../realtime/payloads';
import type { AppSocket } from '../realtime/types';
import {
  groupPeersRequestSchema,
  offerSchema,
  relaySchemas,
  seedAvailableSchema,
  type P2PRelayEventName,
} from './payloads';
import { TransferRegistry, type TransferEntry } from './registry';

export const transferRegistry = perService(() => new TransferRegistry());

/** The connection's user, when the payload fits and names no other sender. */
function sender<T extends { from?: string }>(socket: AppSocket, schema: z.ZodType<T>, raw: unknown): [string, T] | null {
  const me = socket.data.userId;
  const payload = parsePayload(schema, raw);
  if (!me || !payload || (payload.from !== undefined && payload.from !== me)) return null;
  return [me, payload];
}

function splitSignalId(id: string): { transferId: string; requester: string | null } {
  const at = id.indexOf(P2P_SEED_SEPARATOR);
  if (at < 0) return { transferId: id, requester: null };
  return { transferId: id.slice(0, at), requester: id.slice(at + P2P_SEED_SEPARATOR.length) };
}

/**
 * Whether two users may signal to each other about a transfer: the two ends of a one-to-one
 * transfer; the sender and a member of a group transfer; any two of its parties for chunk
 * requests and for a repair connection, which belongs to the member who asked for it.
 */
function maySignal(entry: TransferEntry, me: string, to: string, event: P2PRelayEventName, requester: string | null): boolean {
  if (me === to) return false;
  const parties = TransferRegistry.parties(entry);
  if (!parties.has(me) || !parties.has(to)) return false;
  if (entry.groupId === null) return requester === null && event !== 'p2p:chunk-request';
  if (requester !== null) return requester === me || requester === to;
  return event === 'p2p:chunk-request' || me === entry.senderId || to === entry.senderId;
}

export function p2pSocket(socket: AppSocket, ctx: ServiceContext): void {
  const registry = transferRegistry(ctx);
  const { realtime, repositories, groupAccess } = ctx;

  socket.on('p2p:file-offer', (raw: unknown) => {
    const checked = sender(socket, offerSchema, raw);
    if (!checked) return;
    const [me, offer] = checked;
    if (offer.to === me || !repositories.users.findById(offer.to)) return;
    if (repositories.relationships.blockedEitherWay(me, offer.to)) return;
    const opened = registry.open({
      id: offer.transferId,
      senderId: me,
      receivers: new Set([offer.to]),
      groupId: null,
      totalChunks: offer.totalChunks,
    });
    if (!opened) return;
    // Built member by member: a one-to-one offer never claims a group.
    realtime.emitToUser(offer.to, 'p2p:file-offer', {
      transferId: offer.transferId,
      to: offer.to,
      from: me,
      fileName: offer.fileName,
      fileSize: offer.fileSize,
      fileType: offer.fileType,
      totalChunks: offer.totalChunks,
      fileHash: offer.fileHash,
    });
  });

  socket.on('p2p:group-peers-request', (raw: unknown) => {
    const checked = sender(socket, groupPeersRequestSchema, raw);
    if (!checked) return;
    const [me, request] = checked;
    if (!groupAccess.isMember(request.groupId, me)) return;
    if (!groupAccess.channelAccess(request.groupId, request.channelId, me)?.canView) return;
    // The file belongs to the channel: only members who may view it are offered it. Of those,
    // the ones the sender may see online, so the answer reveals nothing presence does not.
    const onlinePeers = groupAccess
      .channelViewers(request.groupId, request.channelId)
      .filter((id) => id !== me && realtime.visiblyOnline(me, id));
    if (onlinePeers.length > 0) {
      const opened = registry.open({
        id: request.transferId,
        senderId: me,
        receivers: new Set(onlinePeers),
        groupId: request.groupId,
        totalChunks: request.totalChunks,
      });
      if (!opened) return;
    }
    socket.emit('p2p:group-peers-response', { transferId: request.transferId, onlinePeers });
    for (const to of onlinePeers) {
      realtime.emitToUser(to, 'p2p:file-offer', {
        transferId: request.transferId,
        to,
        from: me,
        fileName: request.fileName,
        fileSize: request.fileSize,
        fileType: request.fileType,
        totalChunks: request.totalChunks,
        fileHash: request.fileHash,
        isGroupTransfer: true,
        groupId: request.groupId,
      });
    }
  });

  socket.on('p2p:seed-available', (raw: unknown) => {
    const checked = sender(socket, seedAvailableSchema, raw);
    if (!checked) return;
    const [me, announcement] = checked;
    const entry = registry.find(announcement.transferId);
    if (!entry || entry.groupId !== announcement.groupId) return;
    const parties = TransferRegistry.parties(entry);
    if (!parties.has(me)) return;
    if (announcement.chunksHave.some((index) => index >= entry.totalChunks)) return;
    for (const to of parties) {
      if (to === me) continue;
      realtime.emitToUser(to, 'p2p:seed-available', {
        transferId: entry.id,
        groupId: announcement.groupId,
        from: me,
        chunksHave: announcement.chunksHave,
      });
    }
  });

  for (const event of Object.keys(relaySchemas) as P2PRelayEventName[]) relay(socket, ctx, registry, event);
}

/** Relays one signalling event to the other party of a transfer, then notes how it ends. */
function relay(socket: AppSocket, ctx: ServiceContext, registry: TransferRegistry, event: P2PRelayEventName): void {
  const schema = relaySchemas[event] as z.ZodType<{ transferId: string; to: string; from?: string; chunks?: number[] }>;
  // Each relayed event keeps its own checked shape; the maps are typed per event name.
  const listen = socket.on.bind(socket) as (name: string, listener: (raw: unknown) => void) => void;
  const deliver = ctx.realtime.emitToUser.bind(ctx.realtime) as (userId: string, name: string, payload: object) => void;
  listen(event, (raw) => {
    const checked = sender(socket, schema, raw);
    if (!checked) return;
    const [me, payload] = checked;
    const { transferId, requester } = splitSignalId(payload.transferId);
    const entry = registry.find(transferId);
    if (!entry || !maySignal(entry, me, payload.to, event, requester)) return;
    if (payload.chunks?.some((index) => index >= entry.totalChunks)) return;
    deliver(payload.to, event, { ...payload, from: me });
    if (requester === null) settle(registry, entry, event, me, payload.to);
  });
}

/** A one-to-one transfer ends with its answer or end; a group member leaves it by refusing or cancelling. */
function settle(registry: TransferRegistry, entry: TransferEntry, event: P2PRelayEventName, me: string, to: string): void {
  const ending = event === 'p2p:file-reject' || event === 'p2p:transfer-cancel' || event === 'p2p:transfer-complete';
  if (!ending) return;
  if (entry.groupId === null) {
    registry.close(entry);
    return;
  }
  // A member who finished stays: it may serve repairs to the others.
  if (event === 'p2p:transfer-complete') return;
  registry.release(entry, me === entry.senderId ? to : me);
}
