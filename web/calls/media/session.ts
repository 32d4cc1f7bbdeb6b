/**
 * The inside of a call screen: local capture, one peer connection to the other party, its
 * negotiation over the signalling link, the remote media, the call's timer and quality pings,
 * screen sharing, drawing permission and remote control. Screens read its `view` and call its
 * methods; it ends exactly once, through `cleanup`, or silently through `dispose` when the screen
 * goes away first.
 */
import type {
  ClientEventName,
  ClientToServerEvents,
  IceCandidateShape,
  ServerEventName,
  ServerPayload,
  SessionDescriptionShape,
  SharePlatform,
  Wire,
} from '@velmora/contract';
import { SHARE_PLATFORMS } from '@velmora/contract';
import { idText, nonEmptyText, record, text } from '../../core/wire';
import type { ActiveCall } from '../types';
import { audioConstraints, videoConstraints } from './constraints';
import { Negotiator } from './negotiator';
import { executeRemoteInput } from '../screen/remoteInput';
import type { StrokeSegment } from '../screen/strokes';

/** How the session reaches the other party: the realtime connection, or a test relay. */
export interface SignalingLink {
  emit<E extends ClientEventName>(event: E, ...args: Parameters<ClientToServerEvents[E]>): void;
  on<E extends ServerEventName>(
    event: E,
    handler: (payload: Wire<ServerPayload<E>>) => void,
  ): () => void;
}

export interface CallPreferences {
  micEnabled: boolean;
  cameraEnabled: boolean;
  selectedMicDeviceId: string | null;
  selectedCameraDeviceId: string | null;
}

/** What the session needs from the page; tests give fakes. */
export interface MediaEnvironment {
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  createPeerConnection(config: RTCConfiguration): RTCPeerConnection;
  iceConfig(): Promise<RTCConfiguration>;
  preferences(): CallPreferences;
  /** A host bridge call; null without a host. */
  invokeHost(channel: string, ...args: unknown[]): Promise<unknown>;
  /** The listed source, or (none listed) the webview's own screen capture. */
  captureScreen(sourceId: string | null): Promise<MediaStream>;
}

export type CallStatus = 'connecting' | 'connected';

export interface SessionView {
  status: CallStatus;
  /** Whole seconds since the call first connected. */
  elapsed: number;
  localStream: MediaStream | null;
  /** A video call whose camera opened. */
  hasCamera: boolean;
  muted: boolean;
  cameraOff: boolean;
  remoteCameraStream: MediaStream | null;
  remoteVideoTrack: MediaStreamTrack | null;
  remoteVideoOff: boolean;
  ownPing: number | null;
  remotePing: number | null;
  sharing: boolean;
  screenStream: MediaStream | null;
  remoteSharing: boolean;
  remotePlatform: SharePlatform | null;
  remoteScreenStream: MediaStream | null;
  drawGranted: boolean;
  mayDraw: boolean;
  controlPending: boolean;
  controlling: boolean;
  beingControlled: boolean;
  /** A control request waiting for this user's answer. */
  controlRequestFrom: string | null;
  /** Why the last start of a share failed (refused, cancelled); cleared by the next start. */
  shareError: string | null;
  ended: boolean;
}

/** What the call screen says when a share did not start. */
export function shareFailureText(error: unknown): string {
  const name = error instanceof Error || error instanceof DOMException ? error.name : '';
  return name === 'NotAllowedError' || name === 'AbortError'
    ? 'Ekran paylaşımı başlamadı: izin verilmedi ya da seçim iptal edildi.'
    : 'Ekran paylaşımı başlatılamadı.';
}

export const WATCHDOG_MS = 8000;
export const PING_INTERVAL_MS = 3000;
const TIMER_INTERVAL_MS = 1000;

/** The remote-input messages of the data channel. */
export type RemoteInputMessage = Record<string, unknown> & { type: string };

const description = (value: unknown): SessionDescriptionShape | null => {
  const d = record(value);
  return (d.type === 'offer' || d.type === 'answer') && typeof d.sdp === 'string'
    ? { type: d.type, sdp: d.sdp }
    : null;
};

const candidateOf = (value: unknown): IceCandidateShape | null => {
  const c = record(value);
  if (typeof c.candidate !== 'string') return null;
  return {
    candidate: c.candidate,
    sdpMid: typeof c.sdpMid === 'string' ? c.sdpMid : null,
    sdpMLineIndex: typeof c.sdpMLineIndex === 'number' ? c.sdpMLineIndex : null,
  };
};

function stopTracks(stream: MediaStream | null): void {
  for (const track of stream?.getTracks() ?? []) {
    try {
      track.stop();
    } catch {
      // Already stopped.
    }
  }
}

export class MediaSession {
  private state: SessionView;
  private readonly listeners = new Set<() => void>();
  private readonly strokeListeners = new Set<(stroke: Record<string, unknown>) => void>();
  private readonly unsubscribes: (() => void)[] = [];
  private readonly negotiator: Negotiator;
  private readonly seenStreamIds = new Set<string>();
  private pc: RTCPeerConnection | null = null;
  private channel: RTCDataChannel | null = null;
  private watchdog: ReturnType<typeof setTimeout> | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;
  private ping: ReturnType<typeof setInterval> | null = null;
  private connectedAt: number | null = null;
  private cleanedUp = false;
  private disposed = false;
  private overlayShown = false;
  private startingShare = false;
  private sharePlatform: SharePlatform = 'desktop';
  private inputQueue: Promise<void> = Promise.resolve();
  private readonly remote: string;

  constructor(
    private readonly call: ActiveCall,
    private readonly ownId: string,
    private readonly link: SignalingLink,
    private readonly env: MediaEnvironment,
    private readonly onEnded: () => void,
    private readonly logId: string,
  ) {
    this.remote = call.remoteUserId;
    this.state = {
      status: 'connecting',
      elapsed: 0,
      localStream: null,
      hasCamera: false,
      muted: false,
      cameraOff: !call.isVideoCall,
      remoteCameraStream: null,
      remoteVideoTrack: null,
      remoteVideoOff: false,
      ownPing: null,
      remotePing: null,
      sharing: false,
      screenStream: null,
      remoteSharing: false,
      remotePlatform: null,
      remoteScreenStream: null,
      drawGranted: false,
      mayDraw: false,
      controlPending: false,
      controlling: false,
      beingControlled: false,
      controlRequestFrom: null,
      shareError: null,
      ended: false,
    };
    // The callee gives way when both sides renegotiate at once.
    this.negotiator = new Negotiator(!call.isCaller, {
      sendOffer: (offer) => this.sendDescription('webrtc-offer', offer),
      sendAnswer: (answer) => this.sendDescription('webrtc-answer', answer),
      answered: () => this.markConnected(),
      log: (level, ...args) => this.log(level, ...args),
    });
    this.log('log', 'mount CallScreen');
    this.listen();
  }

  // -------------------------------------------------------------------------------------------
  // View

  get view(): SessionView {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  private update(change: Partial<SessionView>): void {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener();
  }

  private log(level: 'log' | 'warn' | 'error', ...args: unknown[]): void {
    console[level](`[DesktopCall][${this.logId}]`, ...args);
  }

  private get gone(): boolean {
    return this.cleanedUp || this.disposed;
  }

  // -------------------------------------------------------------------------------------------
  // Signalling

  private fromRemote(payload: { from?: unknown }): boolean {
    return idText(payload.from) === this.remote;
  }

  private on<E extends ServerEventName>(
    event: E,
    handler: (payload: Wire<ServerPayload<E>>) => void,
  ): void {
    this.unsubscribes.push(this.link.on(event, handler));
  }

  private sendDescription(
    event: 'webrtc-offer' | 'webrtc-answer',
    sdp: SessionDescriptionShape,
  ): void {
    const to = this.remote;
    const from = this.ownId;
    if (event === 'webrtc-offer') this.link.emit('webrtc-offer', { offer: sdp, to, from });
    else this.link.emit('webrtc-answer', { answer: sdp, to, from });
    this.link.emit('webrtc-signal', { signal: sdp, to, from });
  }

  private receiveDescription(value: unknown): void {
    const d = description(value);
    if (!d) return;
    if (d.type === 'offer') this.negotiator.receiveOffer(d);
    else this.negotiator.receiveAnswer(d);
  }

  private listen(): void {
    this.on('webrtc-offer', (p) => {
      if (this.fromRemote(p)) this.receiveDescription(p.offer);
    });
    this.on('webrtc-answer', (p) => {
      if (this.fromRemote(p)) this.receiveDescription(p.answer);
    });
    this.on('ice-candidate', (p) => {
      const candidate = candidateOf(p.candidate);
      if (this.fromRemote(p) && candidate) this.negotiator.receiveCandidate(candidate);
    });
    this.on('webrtc-signal', (p) => {
      if (!this.fromRemote(p)) return;
      this.log('log', 'recv webrtc-signal');
      const signal = record(p.signal);
      if ('candidate' in signal) {
        const candidate = candidateOf(signal.candidate);
        if (candidate) this.negotiator.receiveCandidate(candidate);
      } else this.receiveDescription(signal);
    });
    const remoteEnd = (name: string) => (p: { peerId?: unknown }) => {
      // A payload naming the other party of another call (a second caller's timeout) is not ours.
      const peer = nonEmptyText(idText(p.peerId));
      if (peer !== undefined && peer !== this.remote) return;
      this.log('log', `recv ${name} -> closing`);
      this.cleanup('remote end event', false);
    };
    this.on('call-ended', remoteEnd('call-ended'));
    this.on('end-call', remoteEnd('end-call'));
    this.on('call-timeout', remoteEnd('call-timeout'));
    this.on('pong-response', (p) => {
      if (this.gone || this.connectedAt === null || typeof p.timestamp !== 'number') return;
      const pingMs = Math.max(0, Date.now() - p.timestamp);
      this.update({ ownPing: pingMs });
      this.link.emit('call-ping-update', { to: this.remote, pingMs });
    });
    this.on('call-ping-update', (p) => {
      if (this.fromRemote(p) && typeof p.pingMs === 'number') this.update({ remotePing: p.pingMs });
    });
    this.on('call-video-status', (p) => {
      if (this.fromRemote(p)) this.update({ remoteVideoOff: p.videoOff === true });
    });
    this.listenToScreenEvents();
  }

  // -------------------------------------------------------------------------------------------
  // Set-up

  async start(): Promise<void> {
    // The configuration is fetched while the devices open: both take a while on a cold start.
    const configuration = this.env.iceConfig();
    try {
      const prefs = this.env.preferences();
      const audio = audioConstraints(prefs.selectedMicDeviceId);
      let stream: MediaStream;
      let hasCamera = false;
      if (this.call.isVideoCall) {
        try {
          stream = await this.env.getUserMedia({
            audio,
            video: videoConstraints(prefs.selectedCameraDeviceId),
          });
          hasCamera = true;
        } catch (error) {
          this.log('warn', 'video getUserMedia failed, fallback to audio-only', error);
          stream = await this.env.getUserMedia({ audio });
        }
      } else {
        stream = await this.env.getUserMedia({ audio });
      }
      if (this.gone) {
        stopTracks(stream);
        return;
      }
      if (!this.call.isVideoCall)
        for (const track of stream.getVideoTracks()) track.enabled = false;
      const muted = !prefs.micEnabled;
      const cameraOff = !hasCamera || !prefs.cameraEnabled;
      for (const track of stream.getAudioTracks()) track.enabled = !muted;
      for (const track of stream.getVideoTracks()) track.enabled = !cameraOff;
      this.update({ localStream: stream, hasCamera, muted, cameraOff });

      const config = await configuration;
      this.log('log', 'rtc config loaded');
      if (this.gone) return;

      const pc = this.env.createPeerConnection(config);
      this.pc = pc;
      this.log('log', 'peer connection created');
      this.watchConnection(pc);
      for (const track of stream.getTracks()) pc.addTrack(track, stream);
      await this.ensureAudioSender();
      if (this.gone) return;
      if (this.call.isCaller) {
        // Before the first offer, so that the channel is part of it.
        this.useChannel(pc.createDataChannel('remote-control', { ordered: true }), 'caller');
      }
      this.negotiator.attach(pc);
      if (this.call.isCaller) await this.negotiator.offer(true);
    } catch (error) {
      this.log('error', 'CallScreen init error:', error);
      // The other party would otherwise wait on "connecting" for ever.
      this.cleanup('init exception', true);
    }
  }

  private watchConnection(pc: RTCPeerConnection): void {
    pc.onicecandidate = (event) => {
      const candidate = event.candidate;
      if (!candidate || !candidate.candidate || this.gone) return;
      const shape: IceCandidateShape = {
        candidate: candidate.candidate,
        sdpMid: candidate.sdpMid,
        sdpMLineIndex: candidate.sdpMLineIndex,
      };
      this.log('log', 'emit ice');
      this.link.emit('ice-candidate', { candidate: shape, to: this.remote, from: this.ownId });
      this.link.emit('webrtc-signal', {
        signal: { candidate: shape },
        to: this.remote,
        from: this.ownId,
      });
    };
    pc.ontrack = (event) => this.onTrack(event);
    pc.ondatachannel = (event) => {
      if (event.channel.label === 'remote-control') this.useChannel(event.channel, 'receiver');
    };
    pc.onconnectionstatechange = () => this.onConnectionState(pc.connectionState);
    pc.onsignalingstatechange = () => this.log('log', 'signaling state change', pc.signalingState);
    pc.oniceconnectionstatechange = () =>
      this.log('log', 'ice connection state change', pc.iceConnectionState);
    pc.onicecandidateerror = (event) => {
      const e = event as RTCPeerConnectionIceErrorEvent;
      this.log('warn', 'ice candidate error', {
        url: e.url,
        errorCode: e.errorCode,
        errorText: e.errorText,
      });
    };
  }

  private onTrack(event: RTCTrackEvent): void {
    const stream = event.streams[0];
    if (!stream || this.gone) return;
    this.log('log', 'ontrack', event.track.kind, stream.id);
    const isNew = !this.seenStreamIds.has(stream.id);
    if (isNew) this.seenStreamIds.add(stream.id);
    if (isNew && this.seenStreamIds.size > 1) {
      this.update({ remoteScreenStream: stream });
      return;
    }
    this.update({
      remoteCameraStream: stream,
      remoteVideoTrack: stream.getVideoTracks()[0] ?? null,
    });
    this.markConnected();
  }

  private onConnectionState(state: RTCPeerConnectionState): void {
    this.log('log', 'connection state change', state);
    if (state === 'connected') {
      this.clearWatchdog();
    } else if (state === 'disconnected') {
      if (this.watchdog !== null) return;
      this.watchdog = setTimeout(() => {
        this.watchdog = null;
        if (this.pc?.connectionState === 'disconnected')
          this.cleanup('pc.disconnected timeout', false);
      }, WATCHDOG_MS);
    } else if (state === 'failed' || state === 'closed') {
      this.cleanup(`pc.connectionState=${state}`, false);
    }
  }

  private clearWatchdog(): void {
    if (this.watchdog !== null) clearTimeout(this.watchdog);
    this.watchdog = null;
  }

  /** The first connected moment starts the timer and the pings; later ones change nothing. */
  private markConnected(): void {
    if (this.gone || this.connectedAt !== null) return;
    const start = Date.now();
    this.connectedAt = start;
    this.update({ status: 'connected', elapsed: 0 });
    this.timer = setInterval(() => {
      this.update({ elapsed: Math.floor((Date.now() - start) / 1000) });
    }, TIMER_INTERVAL_MS);
    const sendPing = () => this.link.emit('ping-request', { timestamp: Date.now() });
    sendPing();
    this.ping = setInterval(sendPing, PING_INTERVAL_MS);
  }

  /**
   * The connection must always send the microphone: after set-up and every renegotiation the
   * audio sender carries a live track, recovered from capture if it was lost.
   */
  private async ensureAudioSender(): Promise<void> {
    const pc = this.pc;
    const stream = this.state.localStream;
    if (!pc || !stream) return;
    let track = stream.getAudioTracks()[0];
    if (!track || track.readyState === 'ended') {
      try {
        const recovered = await this.env.getUserMedia({
          audio: audioConstraints(this.env.preferences().selectedMicDeviceId),
        });
        track = recovered.getAudioTracks()[0];
        if (!track) throw new Error('no audio track');
        if (this.gone) {
          track.stop();
          return;
        }
        stream.addTrack(track);
        this.log('log', 'recovered missing audio track from getUserMedia');
      } catch (error) {
        this.log('error', 'failed to recover audio track', error);
        return;
      }
    }
    const sender = pc.getSenders().find((s) => s.track?.kind === 'audio');
    if (!sender) {
      pc.addTrack(track, stream);
      this.log('log', 'audio sender missing, added audio track');
    } else if (sender.track !== track) {
      try {
        await sender.replaceTrack(track);
        this.log('log', 'audio sender track replaced');
      } catch {
        this.log('warn', 'audio replaceTrack failed, fallback addTrack');
        pc.addTrack(track, stream);
      }
    }
    track.enabled = !this.state.muted;
  }

  // -------------------------------------------------------------------------------------------
  // Controls

  toggleMute(): void {
    const muted = !this.state.muted;
    for (const track of this.state.localStream?.getAudioTracks() ?? []) track.enabled = !muted;
    this.update({ muted });
  }

  toggleCamera(): void {
    if (!this.state.hasCamera) return;
    const cameraOff = !this.state.cameraOff;
    for (const track of this.state.localStream?.getVideoTracks() ?? []) track.enabled = !cameraOff;
    this.update({ cameraOff });
    this.link.emit('call-video-status', { to: this.remote, from: this.ownId, videoOff: cameraOff });
  }

  hangUp(): void {
    this.cleanup('local hangup button', true);
  }

  // -------------------------------------------------------------------------------------------
  // Screen sharing

  async startScreenShare(): Promise<void> {
    if (this.gone || this.state.sharing || this.startingShare || !this.pc) return;
    this.startingShare = true;
    this.update({ shareError: null });
    try {
      // A host that lists no screen (or no host) leaves the choice to the webview's own picker.
      const sources = await this.env.invokeHost('screen:get-sources').catch(() => null);
      const listed = Array.isArray(sources) ? text(record(sources[0]).id) : '';
      // Input is executed only by a desktop host; a plain browser's share is a "web" one.
      this.sharePlatform = sources === null ? 'web' : 'desktop';
      const stream = await this.env.captureScreen(listed || null);
      const track = stream.getVideoTracks()[0];
      const pc = this.pc;
      if (this.gone || !pc || !track) {
        stopTracks(stream);
        return;
      }
      this.update({ sharing: true, screenStream: stream });
      pc.addTrack(track, stream);
      await this.ensureAudioSender();
      void this.negotiator.offer();
      track.addEventListener('ended', () => void this.stopScreenShare(), { once: true });
      this.link.emit('screen-share-status', {
        isSharing: true,
        to: this.remote,
        from: this.ownId,
        platform: this.sharePlatform,
      });
    } catch (error) {
      this.log('error', 'Screen share error:', error);
      if (!this.gone) this.update({ shareError: shareFailureText(error) });
    } finally {
      this.startingShare = false;
    }
  }

  async stopScreenShare(): Promise<void> {
    const stream = this.state.screenStream;
    if (!this.state.sharing || !stream) return;
    const pc = this.pc;
    const screenTracks = new Set(stream.getTracks());
    const sender = pc?.getSenders().find((s) => s.track && screenTracks.has(s.track));
    try {
      if (sender && pc && pc.signalingState !== 'closed') pc.removeTrack(sender);
    } catch (error) {
      this.log('warn', 'removing the screen sender failed', error);
    }
    stopTracks(stream);
    const wasGranted = this.state.drawGranted;
    this.update({ screenStream: null });
    if (pc && !this.gone) {
      await this.ensureAudioSender();
      void this.negotiator.offer();
    }
    this.link.emit('screen-share-status', {
      isSharing: false,
      to: this.remote,
      from: this.ownId,
      platform: this.sharePlatform,
    });
    this.update({ sharing: false, drawGranted: false, controlRequestFrom: null });
    if (wasGranted) {
      this.link.emit('screen-annotate-grant', {
        to: this.remote,
        from: this.ownId,
        allowed: false,
      });
    }
    this.syncOverlay();
    // Control over a screen nobody shares any more must end with the share.
    if (this.state.beingControlled) this.endControl();
  }

  toggleDrawGrant(): void {
    if (!this.state.sharing) return;
    const allowed = !this.state.drawGranted;
    this.update({ drawGranted: allowed });
    this.link.emit('screen-annotate-grant', { to: this.remote, from: this.ownId, allowed });
    this.syncOverlay();
  }

  /** The host's drawing overlay shows while this side shares and allows drawing. */
  private syncOverlay(): void {
    const wanted = this.state.sharing && this.state.drawGranted && !this.gone;
    if (wanted === this.overlayShown) return;
    this.overlayShown = wanted;
    this.env.invokeHost(wanted ? 'annot:show' : 'annot:hide').catch(() => undefined);
  }

  /** Every segment added on the own shared screen goes to the host overlay while it shows. */
  forwardToOverlay(segment: StrokeSegment): void {
    if (!this.overlayShown) return;
    const { x0, y0, x1, y1, color, w } = segment;
    this.env.invokeHost('annot:stroke', { x0, y0, x1, y1, color, w }).catch(() => undefined);
  }

  sendStroke(segment: StrokeSegment, screenSharerId: string): void {
    const { x0, y0, x1, y1, color, w } = segment;
    this.link.emit('screen-annotate-stroke', {
      to: this.remote,
      from: this.ownId,
      screenSharerId,
      x0,
      y0,
      x1,
      y1,
      color,
      w,
    });
  }

  /** Strokes the other party drew (on either shared screen). */
  onRemoteStroke(listener: (stroke: Record<string, unknown>) => void): () => void {
    this.strokeListeners.add(listener);
    return () => void this.strokeListeners.delete(listener);
  }

  private listenToScreenEvents(): void {
    this.on('screen-share-status', (p) => {
      if (!this.fromRemote(p)) return;
      if (p.isSharing === true) {
        const platform = SHARE_PLATFORMS.find((known) => known === p.platform) ?? 'web';
        this.update({ remoteSharing: true, remotePlatform: platform });
        return;
      }
      // The share is gone: so is drawing on it, and control over it.
      this.update({
        remoteSharing: false,
        remotePlatform: null,
        remoteScreenStream: null,
        mayDraw: false,
        controlling: false,
        controlPending: false,
      });
    });
    this.on('screen-annotate-grant', (p) => {
      if (this.fromRemote(p)) this.update({ mayDraw: p.allowed === true });
    });
    this.on('screen-annotate-stroke', (p) => {
      if (!this.fromRemote(p)) return;
      for (const listener of [...this.strokeListeners]) listener(record(p));
    });
    this.on('remote-control-request', (p) => {
      // Only a shared screen can be controlled.
      if (this.fromRemote(p) && this.state.sharing)
        this.update({ controlRequestFrom: this.remote });
    });
    this.on('remote-control-cancel', (p) => {
      if (this.fromRemote(p)) this.update({ controlRequestFrom: null });
    });
    this.on('remote-control-response', (p) => {
      if (!this.fromRemote(p) || !this.state.controlPending) return;
      this.update({
        controlPending: false,
        controlling: p.accepted === true && this.state.remoteSharing,
      });
    });
    this.on('remote-control-end', (p) => {
      if (!this.fromRemote(p)) return;
      this.update({ controlling: false, beingControlled: false, controlPending: false });
      this.setAllowed(false, true);
    });
  }

  // -------------------------------------------------------------------------------------------
  // Remote control

  requestControl(): void {
    if (!this.state.remoteSharing || this.state.controlling) return;
    this.link.emit('remote-control-request', { to: this.remote, from: this.ownId });
    this.update({ controlPending: true });
  }

  cancelControlRequest(): void {
    if (!this.state.controlPending) return;
    this.link.emit('remote-control-cancel', { to: this.remote, from: this.ownId });
    this.update({ controlPending: false });
  }

  answerControlRequest(accepted: boolean): void {
    const requester = this.state.controlRequestFrom;
    if (!requester) return;
    this.link.emit('remote-control-response', { to: requester, from: this.ownId, accepted });
    const granted = accepted && this.state.sharing;
    this.update({ controlRequestFrom: null, beingControlled: granted });
    if (granted) this.setAllowed(true, true);
  }

  /** Either side ends control. */
  endControl(): void {
    this.link.emit('remote-control-end', { to: this.remote, from: this.ownId });
    this.update({ controlling: false, beingControlled: false, controlPending: false });
    this.setAllowed(false, true);
  }

  private setAllowed(allowed: boolean, needed: boolean): void {
    if (!needed) return;
    this.env.invokeHost('robot:set-allowed', allowed).catch(() => undefined);
  }

  /** Sends one input message to the controlled machine; dropped unless controlling now. */
  sendInput(message: RemoteInputMessage): void {
    if (!this.state.controlling || this.channel?.readyState !== 'open') return;
    try {
      this.channel.send(JSON.stringify(message));
    } catch {
      // A lost input message is not retried.
    }
  }

  private useChannel(channel: RTCDataChannel, side: 'caller' | 'receiver'): void {
    this.channel = channel;
    channel.onopen = () => this.log('log', `DataChannel opened (${side})`);
    channel.onmessage = (event) => this.onInput(event.data);
  }

  /** Input from the controlling side, executed in arrival order while being controlled. */
  private onInput(data: unknown): void {
    if (!this.state.beingControlled) return;
    this.inputQueue = this.inputQueue.then(async () => {
      if (!this.state.beingControlled || this.gone) return;
      try {
        await executeRemoteInput(JSON.parse(String(data)), this.env.invokeHost);
      } catch (error) {
        console.error('Remote control event error:', error);
      }
    });
  }

  // -------------------------------------------------------------------------------------------
  // The end

  /** Ends the call once: everything stopped and closed, then the end callback. */
  cleanup(reason: string, emitEnd: boolean): void {
    if (this.cleanedUp || this.disposed) return;
    this.log('log', `cleanup start (emitEnd=${emitEnd}) reason=${reason}`);
    this.cleanedUp = true;
    const wasControlled = this.state.beingControlled;
    this.teardown();
    if (emitEnd) {
      this.log('log', 'emit end-call');
      this.link.emit('end-call', { targetUserId: this.remote });
    }
    this.setAllowed(false, wasControlled);
    this.update({ ended: true, beingControlled: false, controlling: false });
    this.onEnded();
  }

  /** The screen went away without the call having ended here: stop everything, tell nobody. */
  dispose(): void {
    if (this.disposed) return;
    const wasControlled = this.state.beingControlled && !this.cleanedUp;
    const alreadyDown = this.cleanedUp;
    this.disposed = true;
    if (!alreadyDown) {
      this.log('log', 'unmount CallScreen');
      this.teardown();
      this.setAllowed(false, wasControlled);
    }
    this.listeners.clear();
    this.strokeListeners.clear();
  }

  private teardown(): void {
    for (const unsubscribe of this.unsubscribes.splice(0)) unsubscribe();
    this.clearWatchdog();
    if (this.timer !== null) clearInterval(this.timer);
    if (this.ping !== null) clearInterval(this.ping);
    this.timer = null;
    this.ping = null;
    this.negotiator.close();
    stopTracks(this.state.localStream);
    stopTracks(this.state.screenStream);
    try {
      this.channel?.close();
    } catch {
      // Already closed.
    }
    const pc = this.pc;
    if (pc) {
      pc.onicecandidate = null;
      pc.ontrack = null;
      pc.onconnectionstatechange = null;
      pc.ondatachannel = null;
      pc.onsignalingstatechange = null;
      pc.oniceconnectionstatechange = null;
      pc.onicecandidateerror = null;
      try {
        pc.close();
      } catch {
        // Already closed.
      }
    }
    if (this.overlayShown) {
      this.overlayShown = false;
      this.env.invokeHost('annot:hide').catch(() => undefined);
    }
  }
}
