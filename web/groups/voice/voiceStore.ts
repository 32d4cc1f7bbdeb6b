/**
 * The voice room's state for the screens: the joined room, its participants and streams, the
 * switches, and the member lists of every voice channel seen. The room controller writes it; the
 * room view, the minimised bar and the channel tree read it. A sign-out clears it.
 */
import type { VoiceRoomUser } from '@velmora/contract';
import { exposeStoreForTests } from '../../core/realtime';
import { create, onSignOut } from '../../core/store';

export interface Participant {
  userId: string;
  name: string;
  profileImage: string | null;
  isMuted: boolean;
  joinedAt: number;
  /** Round trip in milliseconds, when known. */
  ping: number | null;
}

export interface JoinedRoom {
  groupId: string;
  channelId: string;
  channelName: string;
}

export interface ChannelVoiceList {
  groupId: string;
  userCount: number;
  users: VoiceRoomUser[];
}

export interface VoiceFields {
  room: JoinedRoom | null;
  /** Own record first. */
  participants: Participant[];
  localStream: MediaStream | null;
  localScreen: MediaStream | null;
  remoteVoice: Record<string, MediaStream>;
  remoteScreens: Record<string, MediaStream>;
  muted: boolean;
  deafened: boolean;
  videoOn: boolean;
  minimised: boolean;
  /** The room view is on screen (the minimised bar steps aside). */
  viewShown: boolean;
  /** Voice channels seen, by channel id. */
  channels: Record<string, ChannelVoiceList>;
  /** A failure shown in place of a group page. */
  pageError: { groupId: string; text: string } | null;
  /** Asks the group page to show the room (counted so the same room can be asked twice). */
  showRequest: { groupId: string; channelId: string; n: number } | null;
  /** The question asked before ending a call or another room. */
  confirm: ((go: boolean) => void) | null;
  /** Playback volume per member, 0-200. */
  volumes: Record<string, number>;
  speaking: string | null;
  ownPing: number | null;
  /** Drawing on shared screens is allowed. */
  annotationAllowed: boolean;
  controlRequestFrom: string | null;
  controller: string | null;
  controlledUser: string | null;
}

export const VOLUME_KEY_PREFIX = 'voice_vol_';

/** The stored volumes: every "voice_vol_" key, an integer 0-200 in steps of 5. */
export function readVolumes(storage: Storage | null = safeStorage()): Record<string, number> {
  const volumes: Record<string, number> = {};
  if (!storage) return volumes;
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (!key?.startsWith(VOLUME_KEY_PREFIX)) continue;
    const value = clampVolume(Number(storage.getItem(key)));
    volumes[key.slice(VOLUME_KEY_PREFIX.length)] = value;
  }
  return volumes;
}

export function clampVolume(value: number): number {
  if (!Number.isFinite(value)) return 100;
  return Math.min(200, Math.max(0, Math.round(value / 5) * 5));
}

/** What an element plays at: above 100 % is no louder than 100 %. */
export function playbackVolume(volume: number | undefined): number {
  return Math.min(clampVolume(volume ?? 100) / 100, 1);
}

function safeStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function initialVoiceFields(): VoiceFields {
  return {
    room: null,
    participants: [],
    localStream: null,
    localScreen: null,
    remoteVoice: {},
    remoteScreens: {},
    muted: false,
    deafened: false,
    videoOn: false,
    minimised: false,
    viewShown: false,
    channels: {},
    pageError: null,
    showRequest: null,
    confirm: null,
    volumes: readVolumes(),
    speaking: null,
    ownPing: null,
    annotationAllowed: false,
    controlRequestFrom: null,
    controller: null,
    controlledUser: null,
  };
}

export const useVoiceStore = create<VoiceFields>()(() => initialVoiceFields());

export function setVolume(userId: string, volume: number): void {
  const value = clampVolume(volume);
  try {
    localStorage.setItem(VOLUME_KEY_PREFIX + userId, String(value));
  } catch {
    // Kept for this session only.
  }
  useVoiceStore.setState((s) => ({ volumes: { ...s.volumes, [userId]: value } }));
}

onSignOut(() => useVoiceStore.setState({ ...initialVoiceFields(), channels: {} }));
exposeStoreForTests('voice', useVoiceStore);
