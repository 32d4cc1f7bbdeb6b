// Who is in which voice room, in memory only: a connection is in at most one room and a user in
// at most one (through one connection). Rooms live as long as the service runs.
import type { VoiceRoomUser } from '@velmora/contract';

export interface Participant {
  socketId: string;
  userId: string;
  groupId: string;
  channelId: string;
  name: string;
  profileImage: string | null;
  joinedAt: number;
  isMuted: boolean;
}

function roomKey(groupId: string, channelId: string): string {
  return `${groupId}/${channelId}`;
}

export function roomUser(participant: Participant): VoiceRoomUser {
  const { userId, name, profileImage, joinedAt } = participant;
  return { userId, name, profileImage, joinedAt };
}

export class VoiceRooms {
  private readonly bySocketId = new Map<string, Participant>();
  private readonly byUserId = new Map<string, Participant>();
  /** Room key → its participants by user id, in order of entry. */
  private readonly rooms = new Map<string, Map<string, Participant>>();

  bySocket(socketId: string): Participant | undefined {
    return this.bySocketId.get(socketId);
  }

  byUser(userId: string): Participant | undefined {
    return this.byUserId.get(userId);
  }

  /** The participants of one room, earliest first. */
  members(groupId: string, channelId: string): Participant[] {
    return [...(this.rooms.get(roomKey(groupId, channelId))?.values() ?? [])];
  }

  /** Every participant of any room of the group. */
  inGroup(groupId: string): Participant[] {
    return [...this.bySocketId.values()].filter((participant) => participant.groupId === groupId);
  }

  /** Enters a room; the caller has taken the connection and the user out of any other first. */
  add(participant: Participant): void {
    if (this.bySocketId.has(participant.socketId) || this.byUserId.has(participant.userId)) {
      throw new Error('voice participant already placed');
    }
    const key = roomKey(participant.groupId, participant.channelId);
    let room = this.rooms.get(key);
    if (!room) this.rooms.set(key, (room = new Map()));
    room.set(participant.userId, participant);
    this.bySocketId.set(participant.socketId, participant);
    this.byUserId.set(participant.userId, participant);
  }

  /** Takes the connection out of its room; the participant it was, if any. */
  remove(socketId: string): Participant | undefined {
    const participant = this.bySocketId.get(socketId);
    if (!participant) return undefined;
    this.bySocketId.delete(socketId);
    if (this.byUserId.get(participant.userId) === participant) this.byUserId.delete(participant.userId);
    const key = roomKey(participant.groupId, participant.channelId);
    const room = this.rooms.get(key);
    if (room?.get(participant.userId) === participant) room.delete(participant.userId);
    if (room && room.size === 0) this.rooms.delete(key);
    return participant;
  }
}
