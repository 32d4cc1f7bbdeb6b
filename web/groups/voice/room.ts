/**
 * The voice room the user is in: joining and every way out, the room lists and their
 * resynchronisation, mute and deafen, pings, and the signalling that feeds the mesh. One room at
 * most, kept at module level so it survives navigation between pages and groups.
 */
import type {
  SessionDescriptionShape,
  IceCandidateShape,
  VoiceChannelJoinAck,
  VoiceChannelState,
  VoiceRoomUser,
} from '@velmora/contract';
import { realtime } from '../../core/realtime';
import { showTitledToast } from '../../core/shell';
import { registerGroupVoiceLeave, registerGroupVoiceToggles, useAppStore } from '../../core/store';
import { idText, list, record, text, userIdOf } from '../../core/wire';
import {
  audioConstraints,
  descriptionVersion,
  getIceConfig,
  isCallActive,
  leaveCallIfAny,
  videoConstraints,
} from '../../calls';
import { VoiceMesh } from './mesh';
import { OfferGate } from './offerGate';
import { playVoiceSound } from './sounds';
import { useVoiceStore, type JoinedRoom, type Participant } from './voiceStore';

export const MIC_FAILED = 'Mikrofona erişilemiyor. Lütfen izinleri kontrol edin.';
export const JOIN_FAILED = 'Ses odasına katılamadın.';
export const CAMERA_FAILED = 'Kameraya erişilemiyor. Lütfen izinleri kontrol edin.';
export const MIC_SWITCH_FAILED =
  'Seçilen mikrofona geçilemedi. Lütfen izinleri veya cihazı kontrol edin.';
const SYNC_ACK_MS = 5000;
const JOIN_ACK_MS = 8000;
const PING_MS = 4000;

interface Offer {
  fromUserId: string;
  groupId: string;
  channelId: string;
  sdp: SessionDescriptionShape;
}
interface Candidate {
  fromUserId: string;
  candidate: IceCandidateShape;
}

type AckResult = { ok: true; reply: unknown } | { ok: false };

/** Emits and waits for the acknowledgement; a timeout, an error or no connection is not ok. */
function emitWithAck(event: string, payload: unknown, ms: number): Promise<AckResult> {
  const socket = realtime.current();
  if (!socket) return Promise.resolve({ ok: false });
  return new Promise((resolve) => {
    try {
      (
        socket as unknown as {
          timeout(ms: number): {
            emit(e: string, p: unknown, cb: (err: unknown, r: unknown) => void): void;
          };
        }
      )
        .timeout(ms)
        .emit(event, payload, (error, reply) =>
          resolve(error ? { ok: false } : { ok: true, reply }),
        );
    } catch {
      resolve({ ok: false });
    }
  });
}

const selfId = () => userIdOf(useAppStore.getState().user ?? undefined);

/** One line of the mesh's decisions on the console, so a pair that never connects explains itself. */
function traceMesh(line: string): void {
  console.info(`[voice-mesh] ${selfId()} ${line}`);
}

function roomUser(value: unknown): VoiceRoomUser | null {
  const r = record(value);
  const userId = idText(r.userId);
  if (!userId) return null;
  const joinedAt =
    typeof r.joinedAt === 'number' && Number.isFinite(r.joinedAt) ? r.joinedAt : Date.now();
  return {
    userId,
    name: text(r.name),
    profileImage: typeof r.profileImage === 'string' ? r.profileImage : null,
    joinedAt,
  };
}

const roomUsers = (value: unknown): VoiceRoomUser[] =>
  list(value)
    .map(roomUser)
    .filter((u): u is VoiceRoomUser => u !== null);

function ownRecord(): Participant {
  const user = useAppStore.getState().user;
  const { muted } = useVoiceStore.getState();
  return {
    userId: selfId(),
    name: text(user?.name) || 'Sen',
    profileImage: typeof user?.profileImage === 'string' ? user.profileImage : null,
    isMuted: muted,
    joinedAt: Date.now(),
    ping: null,
  };
}

/** Applies a sync reply's channels: counts and member lists. */
function applyChannelList(channels: VoiceChannelState[]): void {
  useVoiceStore.setState((s) => {
    const next = { ...s.channels };
    for (const c of channels) {
      next[c.channelId] = { groupId: c.groupId, userCount: c.userCount, users: c.users };
    }
    return { channels: next };
  });
}

function parseChannels(reply: unknown): VoiceChannelState[] | null {
  const r = record(reply);
  if (r.success !== true || !Array.isArray(r.channels)) return null;
  return r.channels
    .map((value) => {
      const c = record(value);
      const groupId = idText(c.groupId);
      const channelId = idText(c.channelId);
      if (!groupId || !channelId) return null;
      const users = roomUsers(c.users);
      const userCount = typeof c.userCount === 'number' ? c.userCount : users.length;
      return { groupId, channelId, userCount, users };
    })
    .filter((c): c is VoiceChannelState => c !== null);
}

class VoiceRoomController {
  private mesh: VoiceMesh | null = null;
  private pingTimer: ReturnType<typeof setInterval> | null = null;
  /** Raised on every join and leave; an older join gives up after its awaits. */
  private epoch = 0;
  private micSwitch = 0;
  private readonly gate = new OfferGate<Offer, Candidate>({
    room: () => {
      const room = useVoiceStore.getState().room;
      return room ? { groupId: room.groupId, channelId: room.channelId, selfId: selfId() } : null;
    },
    isParticipant: (id) => this.isParticipant(id),
    release: (offer, candidates) => {
      traceMesh(
        `held offer from ${offer.fromUserId} released with ${candidates.length} candidates`,
      );
      void this.mesh?.handleOffer(offer.fromUserId, offer.sdp);
      for (const c of candidates) this.mesh?.handleCandidate(c.fromUserId, c.candidate);
    },
  });

  isParticipant(userId: string): boolean {
    return useVoiceStore.getState().participants.some((p) => p.userId === userId);
  }

  /** Sync of one group's voice channels; null when it failed. */
  async sync(groupId: string): Promise<VoiceChannelState[] | null> {
    const answer = await emitWithAck(
      'group-voice-sync',
      { groupId, userId: selfId() },
      SYNC_ACK_MS,
    );
    const channels = answer.ok ? parseChannels(answer.reply) : null;
    if (!channels) {
      realtime.emit('group-join', { groupId });
      return null;
    }
    applyChannelList(channels);
    const room = useVoiceStore.getState().room;
    const mine = room && channels.find((c) => c.channelId === room.channelId);
    if (mine) this.rebuildParticipants(mine.users);
    return channels;
  }

  /** Clicking a voice channel. */
  async join(target: JoinedRoom, force = false): Promise<void> {
    const me = selfId();
    if (!me) return;
    const channels = await this.sync(target.groupId);
    const state = useVoiceStore.getState();
    if (state.room?.channelId === target.channelId && state.room.groupId === target.groupId) {
      this.show();
      return;
    }
    if (!force) {
      const lists =
        channels ?? Object.values(state.channels).filter((c) => c.groupId === target.groupId);
      if (lists.some((c) => c.users.some((u) => u.userId === me))) return this.join(target, true);
    }
    if (state.room || isCallActive()) {
      const go = await new Promise<boolean>((resolve) =>
        useVoiceStore.setState({
          confirm: (answer) => {
            useVoiceStore.setState({ confirm: null });
            resolve(answer);
          },
        }),
      );
      if (!go) return;
      leaveCallIfAny();
      this.leave();
    }
    const epoch = ++this.epoch;
    const stream = await this.capture();
    if (epoch !== this.epoch) {
      stream?.getTracks().forEach((t) => t.stop());
      return;
    }
    if (!stream) {
      useVoiceStore.setState({ pageError: { groupId: target.groupId, text: MIC_FAILED } });
      return;
    }
    this.enter(target, stream);
    let answer = await emitWithAck(
      'voice-channel-join',
      this.joinPayload(target, force),
      JOIN_ACK_MS,
    );
    if (epoch !== this.epoch) return;
    if (answer.ok && refusal(answer.reply)?.code === 'SAME_ACCOUNT_ACTIVE') {
      answer = await emitWithAck('voice-channel-join', this.joinPayload(target, true), JOIN_ACK_MS);
      if (epoch !== this.epoch) return;
    }
    // A lost acknowledgement counts as success: the denial event and the resync repair it.
    const refused = answer.ok ? refusal(answer.reply) : null;
    if (refused) {
      this.teardown();
      useVoiceStore.setState({
        pageError: { groupId: target.groupId, text: refused.message || JOIN_FAILED },
      });
      return;
    }
    useVoiceStore.setState((s) => {
      const known = s.channels[target.channelId];
      const userCount = Math.max(1, known?.userCount ?? 0);
      return {
        channels: {
          ...s.channels,
          [target.channelId]: { groupId: target.groupId, users: known?.users ?? [], userCount },
        },
      };
    });
    if (useVoiceStore.getState().muted) this.emitMute(true);
  }

  private joinPayload(target: JoinedRoom, force: boolean) {
    const user = useAppStore.getState().user;
    return {
      groupId: target.groupId,
      channelId: target.channelId,
      userId: selfId(),
      userName: text(user?.name),
      userImage: typeof user?.profileImage === 'string' ? user.profileImage : null,
      force,
    };
  }

  private async capture(): Promise<MediaStream | null> {
    const { selectedMicDeviceId, selectedCameraDeviceId } = useAppStore.getState();
    const { videoOn } = useVoiceStore.getState();
    try {
      return await navigator.mediaDevices.getUserMedia({
        audio: audioConstraints(selectedMicDeviceId),
        video: videoOn ? videoConstraints(selectedCameraDeviceId) : false,
      });
    } catch (error) {
      console.warn('[voice] capture failed', error);
      return null;
    }
  }

  /** Join step 6: the room is recorded, the mesh ready, the switches set. */
  private enter(target: JoinedRoom, stream: MediaStream): void {
    const app = useAppStore.getState();
    const deafened = !app.audioOutputEnabled;
    const muted = !app.micEnabled || deafened;
    this.muteBeforeDeafen = deafened ? !app.micEnabled : null;
    for (const t of stream.getAudioTracks()) t.enabled = !muted;
    playVoiceSound('join');
    this.gate.clear();
    this.mesh = this.newMesh();
    useVoiceStore.setState({
      room: target,
      localStream: stream,
      muted,
      deafened,
      minimised: false,
      pageError: null,
    });
    useVoiceStore.setState({ participants: [ownRecord()] });
    this.show();
    useAppStore.getState().setSelectedFriend(null);
    registerGroupVoiceLeave(() => this.leave());
    registerGroupVoiceToggles(
      () => this.toggleMute(),
      () => this.toggleDeafen(),
    );
    this.publishSwitches();
    this.startPings();
    runHooks(enteredHooks);
  }

  private newMesh(): VoiceMesh {
    return new VoiceMesh({
      selfId: selfId(),
      getIceConfig: () => {
        const { apiBaseUrl, token } = useAppStore.getState();
        return getIceConfig(apiBaseUrl, token);
      },
      createConnection: (config) => new RTCPeerConnection(config),
      trace: traceMesh,
      sameRemoteSession: (live, offer) => {
        const a = descriptionVersion(live);
        const b = descriptionVersion(offer);
        return a !== null && b !== null && a.id === b.id;
      },
      localTracks: () => {
        const { localStream, localScreen } = useVoiceStore.getState();
        const tracks: { track: MediaStreamTrack; stream: MediaStream }[] = [];
        for (const s of [localStream, localScreen]) {
          if (s) for (const track of s.getTracks()) tracks.push({ track, stream: s });
        }
        return tracks;
      },
      signals: {
        offer: (to, sdp) => {
          const room = useVoiceStore.getState().room;
          if (!room) return;
          realtime.emit('voice-webrtc-offer', {
            targetUserId: to,
            sdp,
            fromUserId: selfId(),
            groupId: room.groupId,
            channelId: room.channelId,
          });
        },
        answer: (to, sdp) =>
          realtime.emit('voice-webrtc-answer', { targetUserId: to, sdp, fromUserId: selfId() }),
        candidate: (to, candidate) =>
          realtime.emit('voice-ice-candidate', {
            targetUserId: to,
            candidate,
            fromUserId: selfId(),
          }),
      },
      remoteStream: (peerId, kind, stream) =>
        useVoiceStore.setState((s) => {
          const key = kind === 'voice' ? 'remoteVoice' : 'remoteScreens';
          const next = { ...s[key] };
          if (stream) next[peerId] = stream;
          else if (peerId in next) delete next[peerId];
          else return s;
          return { [key]: next };
        }),
    });
  }

  /** Shows the room's view in its group page. */
  show(): void {
    const room = useVoiceStore.getState().room;
    if (!room) return;
    useVoiceStore.setState((s) => ({
      minimised: false,
      showRequest: {
        groupId: room.groupId,
        channelId: room.channelId,
        n: (s.showRequest?.n ?? 0) + 1,
      },
    }));
  }

  /** Every way out of the room: the leave steps. */
  leave(): void {
    const room = useVoiceStore.getState().room;
    if (!room) return;
    playVoiceSound('leave');
    // Share and control end while the room can still hear of it.
    runHooks(leavingHooks);
    realtime.emit('voice-channel-leave', {
      groupId: room.groupId,
      channelId: room.channelId,
      userId: selfId(),
    });
    this.teardown();
  }

  /** Closes the mesh, stops the tracks and clears the room (no leave sent). */
  teardown(): void {
    if (useVoiceStore.getState().room) runHooks(leavingHooks);
    this.epoch += 1;
    this.mesh?.close();
    this.mesh = null;
    this.gate.clear();
    this.stopPings();
    const { localStream, localScreen, room } = useVoiceStore.getState();
    localStream?.getTracks().forEach((t) => t.stop());
    localScreen?.getTracks().forEach((t) => t.stop());
    this.muteBeforeDeafen = null;
    this.cameraAdded = false;
    this.cameraSwitch += 1;
    useVoiceStore.setState((s) => ({
      room: null,
      participants: [],
      localStream: null,
      localScreen: null,
      remoteVoice: {},
      remoteScreens: {},
      minimised: false,
      muted: false,
      deafened: false,
      videoOn: false,
      speaking: null,
      ownPing: null,
      annotationAllowed: false,
      controlRequestFrom: null,
      controller: null,
      controlledUser: null,
      channels: room ? withoutSelf(s.channels, room.channelId) : s.channels,
    }));
    registerGroupVoiceLeave(null);
    registerGroupVoiceToggles(null, null);
    useAppStore.getState().setVoiceSessionState(false, false, false);
  }

  // -------------------------------------------------------------------------------------------
  // Switches

  private muteBeforeDeafen: boolean | null = null;

  toggleMute(): void {
    const s = useVoiceStore.getState();
    if (!s.room) return;
    const muted = !s.muted;
    this.setMuted(muted);
    playVoiceSound(muted ? 'mute' : 'unmute');
  }

  toggleDeafen(): void {
    const s = useVoiceStore.getState();
    if (!s.room) return;
    if (!s.deafened) {
      this.muteBeforeDeafen = s.muted;
      useVoiceStore.setState({ deafened: true });
      this.setMuted(true);
      playVoiceSound('deafen');
    } else {
      const muted = this.muteBeforeDeafen ?? false;
      this.muteBeforeDeafen = null;
      useVoiceStore.setState({ deafened: false });
      this.setMuted(muted);
      playVoiceSound('undeafen');
    }
  }

  private setMuted(muted: boolean): void {
    const s = useVoiceStore.getState();
    s.localStream?.getAudioTracks().forEach((t) => (t.enabled = !muted));
    const me = selfId();
    useVoiceStore.setState({
      muted,
      participants: s.participants.map((p) => (p.userId === me ? { ...p, isMuted: muted } : p)),
    });
    this.emitMute(muted);
    this.publishSwitches();
  }

  private emitMute(isMuted: boolean): void {
    const room = useVoiceStore.getState().room;
    if (!room) return;
    realtime.emit('voice-mute-self', {
      groupId: room.groupId,
      channelId: room.channelId,
      userId: selfId(),
      isMuted,
    });
  }

  /** Keeps the application store's flags in step with the room. */
  private publishSwitches(): void {
    const { room, muted, deafened } = useVoiceStore.getState();
    const app = useAppStore.getState();
    app.setVoiceSessionState(room !== null, muted, deafened);
    if (!room) return;
    app.setAudioOutputEnabled(!deafened);
    app.setMicEnabled(deafened ? !(this.muteBeforeDeafen ?? false) : !muted);
  }

  /**
   * The camera switch. Tracks captured at joining are enabled or disabled; without one, a camera is
   * captured and added to every connection (renegotiated on the live connections, as a share is),
   * and switching off stops it and takes it out again.
   */
  async toggleVideo(): Promise<void> {
    const s = useVoiceStore.getState();
    const videoOn = !s.videoOn;
    const stream = s.localStream;
    const captured = stream?.getVideoTracks().filter((t) => t.readyState === 'live') ?? [];
    if (!s.room || !stream || (captured.length > 0 && !this.cameraAdded)) {
      captured.forEach((t) => (t.enabled = videoOn));
      useVoiceStore.setState({ videoOn });
      return;
    }
    const attempt = ++this.cameraSwitch;
    if (!videoOn) {
      this.dropCamera(stream);
      useVoiceStore.setState({ videoOn: false });
      return;
    }
    const epoch = this.epoch;
    let camera: MediaStream;
    try {
      camera = await navigator.mediaDevices.getUserMedia({
        video: videoConstraints(useAppStore.getState().selectedCameraDeviceId),
      });
    } catch (error) {
      console.warn('[voice] camera capture failed', error);
      if (epoch === this.epoch && attempt === this.cameraSwitch) {
        useVoiceStore.setState({ pageError: { groupId: s.room.groupId, text: CAMERA_FAILED } });
      }
      return;
    }
    const track = camera.getVideoTracks()[0];
    const now = useVoiceStore.getState();
    if (
      !track ||
      epoch !== this.epoch ||
      attempt !== this.cameraSwitch ||
      now.localStream !== stream
    ) {
      camera.getTracks().forEach((t) => t.stop());
      return;
    }
    stream.addTrack(track);
    this.cameraAdded = true;
    this.mesh?.addTrack(track, stream);
    this.mesh?.renegotiateAll();
    useVoiceStore.setState({ videoOn: true });
  }

  /** Whether the camera in the local stream was added during the room (and goes on switching off). */
  private cameraAdded = false;
  private cameraSwitch = 0;

  private dropCamera(stream: MediaStream): void {
    const tracks = stream.getVideoTracks();
    this.cameraAdded = false;
    if (tracks.length === 0) return;
    this.mesh?.removeTracks(tracks);
    for (const t of tracks) {
      stream.removeTrack(t);
      t.stop();
    }
    this.mesh?.renegotiateAll();
  }

  /** A new microphone replaces the old one in the local stream and in every connection. */
  async switchMicrophone(deviceId: string | null): Promise<void> {
    const { room, localStream } = useVoiceStore.getState();
    if (!room || !localStream) return;
    const attempt = ++this.micSwitch;
    const epoch = this.epoch;
    let fresh: MediaStream;
    try {
      fresh = await navigator.mediaDevices.getUserMedia({ audio: audioConstraints(deviceId) });
    } catch {
      if (epoch === this.epoch) {
        useVoiceStore.setState({ pageError: { groupId: room.groupId, text: MIC_SWITCH_FAILED } });
      }
      return;
    }
    const track = fresh.getAudioTracks()[0];
    if (!track || epoch !== this.epoch || attempt !== this.micSwitch) {
      fresh.getTracks().forEach((t) => t.stop());
      return;
    }
    track.enabled = !useVoiceStore.getState().muted;
    for (const old of localStream.getAudioTracks()) {
      localStream.removeTrack(old);
      old.stop();
    }
    localStream.addTrack(track);
    this.mesh?.replaceAudioTrack(track, localStream);
  }

  // -------------------------------------------------------------------------------------------
  // Pings

  private startPings(): void {
    this.stopPings();
    const tick = () => {
      realtime.emit('ping-request', { timestamp: Date.now() });
      void this.readPeerPings();
    };
    tick();
    this.pingTimer = setInterval(tick, PING_MS);
  }

  private stopPings(): void {
    if (this.pingTimer) clearInterval(this.pingTimer);
    this.pingTimer = null;
  }

  onPong(timestamp: unknown): void {
    if (!useVoiceStore.getState().room || typeof timestamp !== 'number') return;
    const ping = Math.max(1, Math.round(Date.now() - timestamp));
    const me = selfId();
    useVoiceStore.setState((s) => ({
      ownPing: ping,
      participants: s.participants.map((p) => (p.userId === me ? { ...p, ping } : p)),
    }));
  }

  private async readPeerPings(): Promise<void> {
    const mesh = this.mesh;
    if (!mesh) return;
    const pings: Record<string, number> = {};
    await Promise.all(
      mesh.peerIds().map(async (peerId) => {
        const pc = mesh.connection(peerId);
        if (!pc) return;
        try {
          const stats = await pc.getStats();
          let best: number | null = null;
          stats.forEach((s: { type?: string; state?: string; currentRoundTripTime?: number }) => {
            if (s.type !== 'candidate-pair' || s.state !== 'succeeded') return;
            if (typeof s.currentRoundTripTime !== 'number') return;
            if (best === null || s.currentRoundTripTime < best) best = s.currentRoundTripTime;
          });
          if (best !== null) pings[peerId] = Math.max(1, Math.round(best * 1000));
        } catch {
          // A closing connection has no figures.
        }
      }),
    );
    if (mesh !== this.mesh) return;
    useVoiceStore.setState((s) => ({
      participants: s.participants.map((p) =>
        p.userId in pings ? { ...p, ping: pings[p.userId] } : p,
      ),
    }));
  }

  // -------------------------------------------------------------------------------------------
  // Events of the room

  private inRoom(groupId: unknown, channelId?: unknown): JoinedRoom | null {
    const room = useVoiceStore.getState().room;
    if (!room || idText(groupId) !== room.groupId) return null;
    if (channelId !== undefined && idText(channelId) !== room.channelId) return null;
    return room;
  }

  onChannelUsers(payload: unknown): void {
    const p = record(payload);
    const groupId = idText(p.groupId);
    const channelId = idText(p.channelId);
    const users = roomUsers(p.users);
    const me = selfId();
    const room = this.inRoom(groupId, channelId);
    const listed =
      room && !users.some((u) => u.userId === me)
        ? [...users, fromParticipant(ownRecord())]
        : users;
    setChannelList(groupId, channelId, listed);
    if (!room) return;
    this.rebuildParticipants(listed);
    traceMesh(`listed ${users.map((u) => u.userId).join(', ')}`);
    for (const u of users) {
      if (u.userId !== me && me < u.userId) void this.mesh?.connect(u.userId);
    }
    this.gate.participantsChanged();
  }

  onUserJoined(payload: unknown): void {
    const p = record(payload);
    const user = roomUser(p);
    const groupId = idText(p.groupId);
    const channelId = idText(p.channelId);
    if (!user) return;
    const channel = useVoiceStore.getState().channels[channelId];
    if (channel && !channel.users.some((u) => u.userId === user.userId)) {
      setChannelList(groupId, channelId, [...channel.users, user]);
    }
    if (!this.inRoom(groupId, channelId)) return;
    const me = selfId();
    if (!this.isParticipant(user.userId)) {
      useVoiceStore.setState((s) => ({
        participants: [...s.participants, { ...user, isMuted: false, ping: null }],
      }));
    }
    if (user.userId !== me) playVoiceSound('join');
    traceMesh(`${user.userId} joined`);
    if (user.userId !== me && me < user.userId) void this.mesh?.connect(user.userId);
    this.gate.participantsChanged();
  }

  onUserLeft(payload: unknown): void {
    const p = record(payload);
    const userId = idText(p.userId);
    if (!this.inRoom(p.groupId) || !userId) return;
    if (userId !== selfId()) playVoiceSound('leave');
    runHooks(participantLeftHooks, userId);
    this.mesh?.removePeer(userId);
    useVoiceStore.setState((s) => ({
      participants: s.participants.filter((x) => x.userId !== userId),
    }));
  }

  onUserMute(payload: unknown): void {
    const p = record(payload);
    const userId = idText(p.userId);
    if (!userId || typeof p.isMuted !== 'boolean') return;
    const isMuted = p.isMuted;
    useVoiceStore.setState((s) => ({
      participants: s.participants.map((x) => (x.userId === userId ? { ...x, isMuted } : x)),
    }));
  }

  /** One change of a room the user may see: the lists are patched, never replaced. */
  onChannelUpdate(payload: unknown): void {
    const p = record(payload);
    const groupId = idText(p.groupId);
    const channelId = idText(p.channelId);
    if (!groupId || !channelId) return;
    const userCount = typeof p.userCount === 'number' ? p.userCount : 0;
    const joined = roomUser(p.joined);
    const from = record(p.from);
    const fromId = idText(from.channelId);
    const leftId = idText(p.leftUserId);
    useVoiceStore.setState((s) => {
      const channels = { ...s.channels };
      const patch = (id: string, count: number, change: (users: VoiceRoomUser[]) => VoiceRoomUser[]) => {
        const users = change(channels[id]?.users ?? []);
        channels[id] = { groupId, users, userCount: count };
      };
      if (joined) {
        patch(channelId, userCount, (users) => [...users.filter((u) => u.userId !== joined.userId), joined]);
        if (fromId) {
          const count = typeof from.userCount === 'number' ? from.userCount : 0;
          patch(fromId, count, (users) => users.filter((u) => u.userId !== joined.userId));
        }
      } else {
        patch(channelId, userCount, (users) => (leftId ? users.filter((u) => u.userId !== leftId) : users));
      }
      return { channels };
    });
    if (this.inRoom(groupId, channelId) || (fromId && this.inRoom(groupId, fromId))) {
      this.gate.participantsChanged();
    }
  }

  /** The participants become the listed users, own record first, known details kept. */
  private rebuildParticipants(users: VoiceRoomUser[]): void {
    const me = selfId();
    useVoiceStore.setState((s) => {
      const known = new Map(s.participants.map((p) => [p.userId, p]));
      const own = known.get(me) ?? ownRecord();
      const others = users
        .filter((u) => u.userId !== me)
        .map((u) => {
          const before = known.get(u.userId);
          return before
            ? { ...before, name: u.name || before.name, profileImage: u.profileImage }
            : { ...u, isMuted: false, ping: null };
        });
      return { participants: [own, ...others] };
    });
  }

  onJoinDenied(payload: unknown): void {
    const p = record(payload);
    const room = this.inRoom(p.groupId, p.channelId);
    if (!room || p.code === 'SAME_ACCOUNT_ACTIVE') return;
    this.teardown();
    if (typeof p.code === 'string' && p.code) {
      useVoiceStore.setState({
        pageError: { groupId: room.groupId, text: text(p.message) || JOIN_FAILED },
      });
    }
  }

  async onForceJoin(payload: unknown): Promise<void> {
    const p = record(payload);
    const room = this.inRoom(p.groupId);
    const channelId = idText(p.channelId);
    if (!room || !channelId) return;
    const known = useVoiceStore.getState().channels[channelId];
    if (known && known.groupId !== room.groupId) return;
    const wasShown = useVoiceStore.getState().viewShown;
    this.leave();
    const epoch = this.epoch;
    const stream = await this.capture();
    if (epoch !== this.epoch || !stream) {
      stream?.getTracks().forEach((t) => t.stop());
      return;
    }
    playVoiceSound('move');
    const target = {
      groupId: room.groupId,
      channelId,
      channelName: channelNames.get(channelId) ?? '',
    };
    this.enter(target, stream);
    if (!wasShown) useVoiceStore.setState({ minimised: true });
    realtime.emit('voice-channel-join', this.joinPayload(target, false));
  }

  onForceLeave(payload: unknown): void {
    if (!useVoiceStore.getState().room) return;
    this.leave();
    if (record(payload).reason === 'same-account-replaced') {
      showTitledToast(
        'Ses oturumu taşındı',
        'Bu hesap başka bir cihazdan aynı ses odasına bağlandı.',
        { kind: 'info', id: 'voice-moved' },
      );
    }
  }

  onOffer(payload: unknown): void {
    const p = record(payload);
    const sdp = description(p.sdp, 'offer');
    const offer = {
      fromUserId: idText(p.fromUserId),
      groupId: idText(p.groupId),
      channelId: idText(p.channelId),
      sdp: sdp!,
    };
    if (!sdp || !offer.fromUserId) return;
    const decision = this.gate.offer(offer);
    if (decision === 'handle') void this.mesh?.handleOffer(offer.fromUserId, sdp);
    else
      traceMesh(
        `offer from ${offer.fromUserId} ${decision === 'hold' ? 'held: not listed yet' : 'dropped: not for the joined room'}`,
      );
  }

  onAnswer(payload: unknown): void {
    const p = record(payload);
    const from = idText(p.fromUserId);
    const sdp = description(p.sdp, 'answer');
    if (!sdp || !from || !useVoiceStore.getState().room) return;
    if (!this.isParticipant(from)) {
      traceMesh(`answer from ${from} dropped: not a participant`);
      return;
    }
    void this.mesh?.handleAnswer(from, sdp);
  }

  onCandidate(payload: unknown): void {
    const p = record(payload);
    const c = record(p.candidate);
    const from = idText(p.fromUserId);
    if (!from || typeof c.candidate !== 'string') return;
    const candidate: IceCandidateShape = {
      candidate: c.candidate,
      sdpMid: typeof c.sdpMid === 'string' ? c.sdpMid : null,
      sdpMLineIndex: typeof c.sdpMLineIndex === 'number' ? c.sdpMLineIndex : null,
    };
    const decision = this.gate.candidate({ fromUserId: from, candidate });
    if (decision === 'handle') this.mesh?.handleCandidate(from, candidate);
    else if (decision === 'drop') traceMesh(`candidate from ${from} dropped: not a participant`);
  }

  /** The resync rule: the lists again, and a join again when the service lost this user. */
  async resync(groupId: string): Promise<void> {
    const channels = await this.sync(groupId);
    const room = useVoiceStore.getState().room;
    if (!room || room.groupId !== groupId) return;
    const mine = channels?.find((c) => c.channelId === room.channelId);
    if (!mine || !mine.users.some((u) => u.userId === selfId())) {
      realtime.emit('voice-channel-join', this.joinPayload(room, true));
      // The service forgot the mute with the old connection.
      if (useVoiceStore.getState().muted) this.emitMute(true);
    }
  }

  /** The channel was deleted under the room. */
  channelGone(groupId: string, channelIds: Set<string>): void {
    const room = useVoiceStore.getState().room;
    if (room && room.groupId === groupId && !channelIds.has(room.channelId)) this.leave();
  }

  /** Test hook: the mesh of the joined room. */
  connections(): Record<string, RTCPeerConnection> {
    const out: Record<string, RTCPeerConnection> = {};
    for (const id of this.mesh?.peerIds() ?? []) {
      const pc = this.mesh?.connection(id);
      if (pc) out[id] = pc;
    }
    return out;
  }

  /** Screen sharing adds and removes tracks on the live connections. */
  meshOf(): VoiceMesh | null {
    return this.mesh;
  }
}

const enteredHooks = new Set<() => void>();
const leavingHooks = new Set<() => void>();

/** Runs once the room is recorded and its mesh ready. */
export function onRoomEntered(hook: () => void): void {
  enteredHooks.add(hook);
}

const participantLeftHooks = new Set<(userId: string) => void>();

/** Runs before the room is torn down (while its room and connections still exist). */
export function onRoomLeaving(hook: () => void): void {
  leavingHooks.add(hook);
}

/** Runs when another participant leaves the room. */
export function onParticipantLeft(hook: (userId: string) => void): void {
  participantLeftHooks.add(hook);
}

function runHooks<A extends unknown[]>(hooks: Set<(...args: A) => void>, ...args: A): void {
  for (const hook of hooks) {
    try {
      hook(...args);
    } catch (error) {
      console.error('[voice] hook failed', error);
    }
  }
}

/** Names of the voice channels the group page knows (a forced move names only the id). */
export const channelNames = new Map<string, string>();

function fromParticipant(p: Participant): VoiceRoomUser {
  return { userId: p.userId, name: p.name, profileImage: p.profileImage, joinedAt: p.joinedAt };
}

function withoutSelf(
  channels: Record<string, import('./voiceStore').ChannelVoiceList>,
  channelId: string,
) {
  const c = channels[channelId];
  if (!c) return channels;
  const me = selfId();
  if (!c.users.some((u) => u.userId === me)) return channels;
  const users = c.users.filter((u) => u.userId !== me);
  return { ...channels, [channelId]: { ...c, users, userCount: users.length } };
}

function setChannelList(
  groupId: string,
  channelId: string,
  users: VoiceRoomUser[],
  count?: number,
): void {
  if (!groupId || !channelId) return;
  useVoiceStore.setState((s) => ({
    channels: { ...s.channels, [channelId]: { groupId, users, userCount: count ?? users.length } },
  }));
}

function refusal(reply: unknown): { code: string; message: string } | null {
  const r = record(reply) as Partial<
    Record<keyof Extract<VoiceChannelJoinAck, { success: false }>, unknown>
  > & {
    success?: unknown;
  };
  if (r.success !== false) return null;
  return { code: text(r.code), message: text(r.message) };
}

function description(value: unknown, type: 'offer' | 'answer'): SessionDescriptionShape | null {
  const d = record(value);
  return d.type === type && typeof d.sdp === 'string' ? { type, sdp: d.sdp } : null;
}

export const voiceRoom = new VoiceRoomController();

// A microphone chosen while in a room replaces the one the room sends.
useAppStore.subscribe((state, before) => {
  if (state.selectedMicDeviceId === before.selectedMicDeviceId) return;
  if (useVoiceStore.getState().room) void voiceRoom.switchMicrophone(state.selectedMicDeviceId);
});
